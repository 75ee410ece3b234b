/* A host library that makes no objects and records being asked DllCanUnloadNow and being
   unloaded; built once as zq_data.dll's and once as zq_nodeident.dll's stand-in (LIBRARY_NAME). */
#include <windows.h>
#include "call_log.h"

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    *out = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT WINAPI DllCanUnloadNow(void) {
    call_log_arrival("%s DllCanUnloadNow", LIBRARY_NAME);
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_DETACH) call_log("%s unloaded", LIBRARY_NAME);
    return TRUE;
}
