// The stack protector's canary and its failure path, taken by the linker in place of GCC's libssp
// defaults (cmake/dll_image.cmake builds Hollet.dll with -fstack-protector-strong). libssp seeds its
// canary while the module loads through the system's crypto provider, which loads and frees a
// library under the loader lock; this seed comes from what the kernel answers at once, as the
// Microsoft C runtime does it. A canary found overwritten ends the process there with a fail-fast,
// running nothing, so that the system's error reporting sees it.
#include <windows.h>
#include <x86intrin.h>

#include "fail_fast.h"

void* __stack_chk_guard;

// Before every other constructor, so that no guarded frame is live while the canary changes; not
// guarded itself, for the same reason.
__attribute__((constructor(101), no_stack_protector)) static void seed_stack_guard(void) {
    FILETIME now;
    LARGE_INTEGER counter;
    GetSystemTimeAsFileTime(&now);
    QueryPerformanceCounter(&counter);
    UINT_PTR seed = now.dwLowDateTime ^ now.dwHighDateTime ^ counter.LowPart ^ counter.HighPart ^
                    GetCurrentProcessId() ^ (GetCurrentThreadId() << 16) ^ GetTickCount() ^
                    (UINT_PTR)__rdtsc() ^ (UINT_PTR)&now;
    __stack_chk_guard = (void*)(seed ? seed : 0xBB40E64Eu);
}

__attribute__((noreturn)) void __stack_chk_fail(void) { fail_fast(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE); }

// What the checked copy functions of _FORTIFY_SOURCE call on an overflow.
__attribute__((noreturn)) void __chk_fail(void) { fail_fast(FAST_FAIL_RANGE_CHECK_FAILURE); }
