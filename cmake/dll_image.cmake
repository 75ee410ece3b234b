# How the sub-build compiles and links Hollet.dll (HOLLET_DLL_TREE): clang and lld over the win32
# thread model's runtime (toolchain-clang-mingw-i686-win32.cmake), a PDB beside the image, a
# hardened image and the same bytes from every build of one commit. tests/addin/check_image.py
# reads the result and fails when one of these goes.
if(NOT HOLLET_THREAD_MODEL STREQUAL "win32" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "Hollet.dll is built with cmake/toolchain-clang-mingw-i686-win32.cmake: no thread library in it")
endif()

# libstdc++'s headers, of the same gcc as the runtime linked (toolchain-clang-mingw-i686-win32.cmake).
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>")
foreach(folder IN LISTS HOLLET_LIBSTDCXX_INCLUDE)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${folder}>")
endforeach()

# The whole tree links with -static-libstdc++, which clang's driver does not use for C, nor with
# -nostdlib++ (hollet_link_libstdcxx).
add_link_options(-Wno-unused-command-line-argument)
# libstdc++ as lld must see it (cmake/plain_eh_frame.py): gcc's own copy gives lld unwind entries
# of its template functions in sections that lld drops, and an exception thrown through one of them
# would end the process. hollet_link_libstdcxx(TARGET) links a C++ target with that copy, named
# relative to the folder the link runs in (lld writes its command line into the PDB).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(HOLLET_LIBSTDCXX ${CMAKE_BINARY_DIR}/gcc_runtime/libstdc++.a)
add_custom_command(
  OUTPUT ${HOLLET_LIBSTDCXX}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gcc_runtime
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/plain_eh_frame.py ${CMAKE_RANLIB}
          ${HOLLET_GCC_FOLDER}/libstdc++.a ${HOLLET_LIBSTDCXX}
  DEPENDS ${HOLLET_GCC_FOLDER}/libstdc++.a ${CMAKE_CURRENT_LIST_DIR}/plain_eh_frame.py
  VERBATIM)
add_custom_target(hollet_libstdcxx DEPENDS ${HOLLET_LIBSTDCXX})
function(hollet_link_libstdcxx target)
  get_target_property(folder ${target} BINARY_DIR)
  file(RELATIVE_PATH library ${folder} ${HOLLET_LIBSTDCXX})
  target_link_options(${target} PRIVATE -nostdlib++ ${library})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HOLLET_LIBSTDCXX})
  add_dependencies(${target} hollet_libstdcxx)
endfunction()

# lld's MinGW driver has no --push-state, which CMake would wrap an archive linked whole in.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>" "LINKER:--no-whole-archive")

# A canary on every frame with an array or an address taken, and the checked forms of the C
# library's copy functions where the sizes are known at compile time (both from GCC's libssp).
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
add_compile_definitions(_FORTIFY_SOURCE=2)
# clang, unlike gcc, does not link libssp for these flags: the checked functions come from it (the
# canary and the failure path from addin/stack_guard.c, which the linker takes first).
link_libraries(ssp)
# NO_SEH: the image registers no structured exception handler (C++ exceptions unwind by DWARF
# tables on this toolchain), so a 32-bit loader need not look for a SafeSEH table.
add_link_options(-Wl,--no-seh -Wl,--dynamicbase -Wl,--nxcompat)

# Debug information in both forms, whatever the build type: CodeView for the PDB that Windows
# debuggers read, DWARF for Hollet.dll.debug (gdb, and the shipped image's debug link). It does not
# change the code generated.
add_compile_options(-gcodeview -gdwarf)
# The PDB beside the image (bin/Hollet.pdb); the image's CodeView record names it by its file name
# alone, and the PDB's own records name folders relative to the link's folder (-pdbsourcepath).
add_link_options(-Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-pdbsourcepath:.)

# No build folder in the debug information or in __FILE__: the source folder reads as ".", this
# tree as "build" (the last map that matches wins, and this tree may sit inside the source folder).
# The compiler's command line, which holds both, stays out of the CodeView records.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
                    -gno-codeview-command-line)
# SOURCE_DATE_EPOCH in the PE header and the debug directory instead of the time; the PDB's GUID is
# lld's hash of its content.
add_link_options(-Wl,--Xlink=-timestamp:${HOLLET_SOURCE_DATE_EPOCH})
