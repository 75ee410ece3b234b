// The exports of a COM library loaded by path, looked up by name.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace com {

using get_class_object_fn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using can_unload_now_fn = HRESULT(WINAPI*)();

// The library's DllGetClassObject; null when it has none.
inline get_class_object_fn find_get_class_object(HMODULE library) {
    return reinterpret_cast<get_class_object_fn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
}

// The library's DllCanUnloadNow; null when it has none.
inline can_unload_now_fn find_can_unload_now(HMODULE library) {
    return reinterpret_cast<can_unload_now_fn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
}

}  // namespace com
