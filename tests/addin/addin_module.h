// The real Hollet.dll, loaded from the folder of the test executable (the build's bin folder).
#pragma once
#include <windows.h>
#include <string>
#include "com/library_exports.h"
#include "tests/support/test_folder.h"

struct addin_module {
    HMODULE handle = nullptr;
    com::get_class_object_fn get_class_object = nullptr;
    com::can_unload_now_fn can_unload_now = nullptr;

    explicit addin_module(const std::wstring& path = beside_test(L"Hollet.dll")) {
        handle = LoadLibraryW(path.c_str());
        if (!handle) return;
        get_class_object = com::find_get_class_object(handle);
        can_unload_now = com::find_can_unload_now(handle);
    }
    addin_module(const addin_module&) = delete;
    addin_module& operator=(const addin_module&) = delete;
    ~addin_module() {
        if (handle) FreeLibrary(handle);
    }
};
