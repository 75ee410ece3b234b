// The loader's notification of each module it loads (ntdll's LdrRegisterDllNotification): it comes
// on the loading thread, with the loader lock held, once the module's imports are bound and before
// its entry point runs, which is where a suite changes what the module's attach will call.
#pragma once
#include <windows.h>
#include <winternl.h>

namespace load_notification {

struct loaded_module {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};

constexpr ULONG module_loaded = 1;  // the notification's reason for a load

using callback = void(CALLBACK*)(ULONG reason, const loaded_module* module, void* context);

// Calls back at every later load and unload in the process; false when the loader takes no request.
inline bool notify_loads(callback call) {
    using register_fn = LONG(NTAPI*)(ULONG, callback, void*, void**);
    const auto register_notification = reinterpret_cast<register_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
    void* cookie = nullptr;
    return register_notification && register_notification(0, call, nullptr, &cookie) == 0;
}

// Whether the notification is of a load of the module of that file name.
inline bool is_load_of(ULONG reason, const loaded_module* module, const wchar_t* name) {
    if (reason != module_loaded || !module->base_name) return false;
    const UNICODE_STRING& base = *module->base_name;
    const int length = static_cast<int>(base.Length / sizeof(wchar_t));
    return CompareStringOrdinal(base.Buffer, length, name, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace load_notification
