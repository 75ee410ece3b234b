#include <windows.h>
#include "com/critical_section.h"

// The module-level objects are built before this runs on attach; the C runtime tears them down
// again when the attach is refused.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && com::critical_section::any_creation_failed()) return FALSE;
    return TRUE;
}
