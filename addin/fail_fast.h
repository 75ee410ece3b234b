// Ends the process at once as the Microsoft C runtime does on a failure it detects in itself (a
// stack cookie, a checked copy, a pure virtual call), running no handler of the host's: where the
// system has a fail-fast (Windows 8 on), the fail-fast instruction (int 0x29, code in ecx), which
// raises STATUS_STACK_BUFFER_OVERRUN (0xC0000409) with the code straight to a debugger or to the
// system's error reporting; before that, the same status reported through the system's own
// unhandled-exception report, then the process ends with it.
#pragma once
#include <windows.h>  // the codes: FAST_FAIL_*

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn)) void fail_fast(unsigned code);

#ifdef __cplusplus
}
#endif
