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

# The whole tree links with -static-libstdc++, which clang's C driver does not use.
add_link_options("$<$<LINK_LANGUAGE:C>:-Wno-unused-command-line-argument>")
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
