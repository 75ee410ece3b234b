# Hollet.dll's toolchain: clang compiling for i686-w64-mingw32 and lld linking, so that the image
# gets a PDB that Windows debuggers read, over the same mingw-w64 headers, C runtime, libstdc++ and
# libgcc as the rest of the Windows tree, those of gcc's win32 thread model: the DLL's C++ runtime
# then needs no thread library (the add-in uses critical sections and starts no thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HOLLET_THREAD_MODEL win32)
set(HOLLET_CLANG_VERSION 16)

set(CMAKE_C_COMPILER   clang-${HOLLET_CLANG_VERSION})
set(CMAKE_CXX_COMPILER clang++-${HOLLET_CLANG_VERSION})
set(CMAKE_C_COMPILER_TARGET   i686-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)
set(CMAKE_AR           i686-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       i686-w64-mingw32-ranlib CACHE FILEPATH "")

# gcc's own folder for the target and model: libstdc++'s headers, libstdc++, libgcc, libssp, and
# the crtbegin.o/crtend.o that register the DWARF unwind tables. clang's driver does not find
# that folder by itself (it holds two models side by side); without registered tables every thrown
# C++ exception would abort the process. Hollet.dll links start files of its own in place of those
# two, and registers its tables itself (addin/CMakeLists.txt, addin/frame_tables.c).
execute_process(COMMAND i686-w64-mingw32-gcc-${HOLLET_THREAD_MODEL} -print-libgcc-file-name
                OUTPUT_VARIABLE gcc_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(HOLLET_GCC_FOLDER "${gcc_libgcc}" DIRECTORY)
# The sysroot keeps the build machine's own /usr/include and /usr/lib off the paths.
set(CMAKE_SYSROOT /usr/i686-w64-mingw32)
# libstdc++'s headers come from that folder too (cmake/dll_image.cmake puts them on the path: the
# main tree hands the sub-build its compile flags, which replace any given here).
set(HOLLET_LIBSTDCXX_INCLUDE ${HOLLET_GCC_FOLDER}/include/c++ ${HOLLET_GCC_FOLDER}/include/c++/i686-w64-mingw32
    ${HOLLET_GCC_FOLDER}/include/c++/backward)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld-${HOLLET_CLANG_VERSION} -B${HOLLET_GCC_FOLDER} -L${HOLLET_GCC_FOLDER}")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
