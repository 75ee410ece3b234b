// The module's entry point, its two exports and its module-level objects.
#include <windows.h>
#include "client_module.h"
#include "com/class_object_cache.h"
#include "com/critical_section.h"
#include "host_interfaces.h"
#include "result_window.h"

namespace {
com::module client_module_lock(LIBID_zq_clientLib, GUID_NULL);
com::class_object_cache<CZqClientModule> client_classes(CLSID_ZqClientModule);
}  // namespace

com::module& com::this_module() { return client_module_lock; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (com::critical_section::any_creation_failed()) return FALSE;
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        // Unloaded by FreeLibrary, so no window of ours is left (each holds a module lock).
        unregister_result_window_class();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return client_classes.get(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return com::this_module().lock_count() == 0 ? S_OK : S_FALSE; }
