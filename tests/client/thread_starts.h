// Counts the threads that begin in one module, as the executable's TLS callback sees them start:
// a thread counted has left the system's thread start and runs in Windows code.
#pragma once
#include <windows.h>

// From now on, count the threads whose start routine lies in module.
void count_thread_starts_in(HMODULE module);
// How many such threads have started since.
LONG thread_starts();
