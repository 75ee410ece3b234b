# How the sub-build compiles and links Hollet.dll (HOLLET_DLL_TREE): the win32 thread model
# (toolchain-mingw-i686-win32.cmake), a hardened image and the same bytes from every build of one
# commit. tests/addin/check_image.py reads the result and fails when one of these goes.
if(NOT HOLLET_THREAD_MODEL STREQUAL "win32")
  message(FATAL_ERROR "Hollet.dll is built with cmake/toolchain-mingw-i686-win32.cmake: no thread library in it")
endif()

# A canary on every frame with an array or an address taken, and the checked forms of the C
# library's copy functions where the sizes are known at compile time (both from GCC's libssp).
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
add_compile_definitions(_FORTIFY_SOURCE=2)
# NO_SEH: the image registers no structured exception handler (C++ exceptions unwind by DWARF
# tables on this toolchain), so a 32-bit loader need not look for a SafeSEH table.
add_link_options(-Wl,--no-seh -Wl,--dynamicbase -Wl,--nxcompat)

# No build folder in the debug information or in __FILE__: the source folder reads as ".", this
# tree as "build" (the last map that matches wins, and this tree may sit inside the source folder).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
# The linker writes SOURCE_DATE_EPOCH into the PE header and the export table instead of the time.
foreach(lang C CXX)
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${HOLLET_SOURCE_DATE_EPOCH})
endforeach()
