// The real Hollet.dll, loaded from the folder of the test executable (the build's bin folder).
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <string>

struct addin_module {
    using get_class_object_fn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using no_argument_fn = HRESULT(WINAPI*)();

    HMODULE handle = nullptr;
    get_class_object_fn get_class_object = nullptr;
    no_argument_fn can_unload_now = nullptr;
    no_argument_fn register_server = nullptr;
    no_argument_fn unregister_server = nullptr;

    explicit addin_module(const std::wstring& path = folder_of_test() + L"Hollet.dll") {
        handle = LoadLibraryW(path.c_str());
        if (!handle) return;
        get_class_object = reinterpret_cast<get_class_object_fn>(proc("DllGetClassObject"));
        can_unload_now = reinterpret_cast<no_argument_fn>(proc("DllCanUnloadNow"));
        register_server = reinterpret_cast<no_argument_fn>(proc("DllRegisterServer"));
        unregister_server = reinterpret_cast<no_argument_fn>(proc("DllUnregisterServer"));
    }
    addin_module(const addin_module&) = delete;
    addin_module& operator=(const addin_module&) = delete;
    ~addin_module() { if (handle) FreeLibrary(handle); }

    static std::wstring folder_of_test() {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring p = path;
        return p.substr(0, p.find_last_of(L"\\/") + 1);
    }

private:
    void* proc(const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }
};
