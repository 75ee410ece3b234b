# The same toolchain with the win32 thread model, for Hollet.dll: its C++ runtime then needs no
# thread library (the add-in uses critical sections and starts no thread).
set(HOLLET_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)
