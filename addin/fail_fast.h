// Ends the process at once as the Microsoft C runtime does on a failure it detects in itself: the
// fail-fast instruction (int 0x29, code in ecx) runs no handler of the process and no other code
// of ours; the system raises STATUS_STACK_BUFFER_OVERRUN (0xC0000409) with the code straight to a
// debugger or to its error reporting, which writes the dump that the PDB explains.
#pragma once
#include <windows.h>

__attribute__((noreturn, always_inline)) static inline void fail_fast(unsigned code) {
    __asm__ volatile("int $0x29" : : "c"(code) : "memory");
    __builtin_unreachable();
}
