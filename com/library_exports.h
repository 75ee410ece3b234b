// The exports of a COM library loaded by path, looked up by name, and objects made through them.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include "com_ptr.h"
#include "hresult_guard.h"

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

// The library's class object for clsid. E_FAIL without DllGetClassObject, and when it answers
// without a class object: no class object is never a success.
inline HRESULT class_object_from_library(HMODULE library, REFCLSID clsid, com_ptr<IClassFactory>& factory) {
    auto get = find_get_class_object(library);
    if (!get) return E_FAIL;
    const HRESULT hr = get(clsid, IID_IClassFactory, factory.put_void());
    if (!factory) return FAILED(hr) ? hr : E_FAIL;
    return S_OK;
}

// An object of clsid made by the library's class object. E_INVALIDARG for a null out and
// E_UNEXPECTED for a null library, both leaving *out as it was; otherwise *out is null unless an
// object came, and the result is the class object's or CreateInstance's.
inline HRESULT create_from_library(HMODULE library, REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    if (!library) return E_UNEXPECTED;
    *out = nullptr;
    com_ptr<IClassFactory> factory;
    RETURN_IF_FAILED(class_object_from_library(library, clsid, factory));
    return factory->CreateInstance(nullptr, iid, out);
}

}  // namespace com
