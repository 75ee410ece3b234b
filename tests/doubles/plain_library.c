/* A plain library: no class objects, no DllCanUnloadNow; it only records being loaded. */
#include <windows.h>
#include "call_log.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        call_log("plain attach");
    else if (reason == DLL_PROCESS_DETACH)
        call_log("plain detach");
    return TRUE;
}
