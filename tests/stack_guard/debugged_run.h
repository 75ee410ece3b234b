// Runs a program under the debugging interface, as a debugger or the system's error reporting sees
// it: every exception raised in it (with whether the process's own handlers had their chance) and
// its exit status.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "com/unique_handle.h"

struct raised_exception {
    DWORD code;
    bool first_chance;  // the process's handlers may still see it
    bool continuable;
    ULONG_PTR first_parameter;  // the fail-fast code, for a fail-fast
};

struct debugged_run {
    std::vector<raised_exception> exceptions;  // the loader's breakpoint left out
    DWORD exit_code = 0;
    std::string output;  // what it printed
    bool ended = false;
};

debugged_run run_debugged(const std::wstring& command_line);
