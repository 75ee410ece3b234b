# Cross toolchain for the 32-bit Windows side: mingw-w64, run through Wine. The test executables and
# the stand-ins use the posix thread model; Hollet.dll is built by clang over the win32 model
# (toolchain-clang-mingw-i686-win32.cmake), so that no thread library goes into the host's process.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

if(NOT HOLLET_THREAD_MODEL)
  set(HOLLET_THREAD_MODEL posix)
endif()
set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-${HOLLET_THREAD_MODEL})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${HOLLET_THREAD_MODEL})
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)
set(CMAKE_AR           i686-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       i686-w64-mingw32-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
