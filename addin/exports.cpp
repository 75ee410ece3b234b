// The module's four exports. None lets an exception out: registration builds its texts on the
// heap, and running out of memory there is E_OUTOFMEMORY to the caller.
#include "com/hresult_guard.h"
#include "com/registrar.h"
#include "com/type_library.h"
#include "module_objects.h"
#include "module_teardown.h"
#include "registration_replacements.h"
#include "resource.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return com::hresult_guard([&] { return hollet_classes.get(clsid, iid, out); });
}

// S_FALSE while any MainObj, class object reference, server lock or open script environment holding
// the script object remains. Before S_OK, what is left of the object behind the script object and
// every reference into another module go, here rather than in the unloading, which runs under the
// loader lock.
STDAPI DllCanUnloadNow() {
    if (com::this_module().lock_count() != 0) return S_FALSE;
    release_module_references();
    return S_OK;
}

STDAPI DllRegisterServer() {
    return com::hresult_guard([] {
        const auto values = registration_replacements(com::module_file_name());
        HINSTANCE self = com::module_instance();
        HRESULT hr = com::run_registry_resource(self, IDR_HOLLET, values, com::registrar_mode::register_keys);
        if (FAILED(hr)) return hr;
        hr = com::run_registry_resource(self, IDR_MAINOBJ, values, com::registrar_mode::register_keys);
        if (FAILED(hr)) return hr;
        return com::register_own_type_library();
    });
}

STDAPI DllUnregisterServer() {
    return com::hresult_guard([] {
        const auto values = registration_replacements(com::module_file_name());
        HINSTANCE self = com::module_instance();
        HRESULT hr = com::run_registry_resource(self, IDR_MAINOBJ, values, com::registrar_mode::remove_keys);
        if (FAILED(hr)) return hr;
        hr = com::unregister_own_type_library();
        if (FAILED(hr)) return hr;
        return com::run_registry_resource(self, IDR_HOLLET, values, com::registrar_mode::remove_keys);
    });
}
