// libgcc and libstdc++, linked into the module, make each of their locks (the unwinder's
// frame-registration lock, the guard of function-local statics, the emergency exception pool's
// lock) of a kernel semaphore, through this module's import of CreateSemaphoreW. Some of them
// sit in the runtime's own storage, out of reach, and are never closed: the unwinder's is made
// whenever the module's frame tables are registered at load, so each load would leave one more
// semaphore in the host. So the module defines the import slots of CreateSemaphoreW and
// CloseHandle itself (a definition here takes the place of the import library's, whichever
// compiler made the objects that call through them): a semaphore made through the first is noted
// until the second closes it, and what is still noted when the module unloads is closed then.
// Both find the system's function by name, as nothing here may call through its own slot.
#include "runtime_semaphores.h"
#include <windows.h>

namespace {

// Far more than the runtime makes; a semaphore that finds no room is only left open, as before.
constexpr int capacity = 16;
HANDLE volatile open_semaphores[capacity];

using create_semaphore_fn = decltype(&CreateSemaphoreW);
using close_handle_fn = decltype(&CloseHandle);
// Found on first use; no function-local static, whose guard would make a semaphore itself.
create_semaphore_fn volatile system_create_semaphore;
close_handle_fn volatile system_close_handle;

template <class F>
F kernel32_function(F volatile& cached, const char* name) {
    if (!cached)
        cached = reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
    return cached;
}

void note(HANDLE semaphore) {
    for (HANDLE volatile& entry : open_semaphores)
        if (!InterlockedCompareExchangePointer(&entry, semaphore, nullptr)) return;
}

void forget(HANDLE handle) {
    for (HANDLE volatile& entry : open_semaphores)
        if (InterlockedCompareExchangePointer(&entry, nullptr, handle) == handle) return;
}

HANDLE WINAPI create_semaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCWSTR name) {
    const create_semaphore_fn create = kernel32_function(system_create_semaphore, "CreateSemaphoreW");
    if (!create) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const HANDLE semaphore = create(attributes, initial, maximum, name);
    if (semaphore) note(semaphore);
    return semaphore;
}

BOOL WINAPI close_handle(HANDLE handle) {
    const close_handle_fn close = kernel32_function(system_close_handle, "CloseHandle");
    if (!close) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    forget(handle);  // before the value can be handed out again
    return close(handle);
}

}  // namespace

extern "C" {
create_semaphore_fn slot_CreateSemaphoreW __asm__("__imp__CreateSemaphoreW@16") = &create_semaphore;
close_handle_fn slot_CloseHandle __asm__("__imp__CloseHandle@4") = &close_handle;
}

void close_runtime_semaphores() {
    for (HANDLE volatile& entry : open_semaphores)
        if (const HANDLE semaphore = InterlockedExchangePointer(&entry, nullptr)) close_handle(semaphore);
}
