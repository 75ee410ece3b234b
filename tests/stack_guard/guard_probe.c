// Guarded functions built as Hollet.dll is (same compiler, flags, canary and failure paths), that
// overrun their own frame on request: what no code of the add-in can be made to do.
#include <string.h>
#include <windows.h>

extern void* __stack_chk_guard;

__declspec(dllexport) UINT_PTR guard_probe_canary(void) { return (UINT_PTR)__stack_chk_guard; }

// Writes count bytes into a 16-byte array of its frame: past its end, over the canary, above 16.
__declspec(dllexport) int guard_probe_overrun(unsigned count) {
    char buffer[16];
    volatile char* at = buffer;
    for (unsigned i = 0; i < count; ++i) at[i] = 'x';
    return at[0];
}

// Copies count bytes into a 16-byte array through memcpy, which _FORTIFY_SOURCE checks.
__declspec(dllexport) int guard_probe_checked_copy(const char* source, size_t count) {
    char buffer[16];
    memcpy(buffer, source, count);
    return ((volatile char*)buffer)[0];
}
