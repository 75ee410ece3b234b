#include <windows.h>
#include "com/critical_section.h"

// The C runtime's own entry point, which builds the module-level objects on attach and tears them
// down on detach.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

// The module's entry point (the link names it), ahead of the C runtime's. At process exit (detach
// with a non-null reserved argument) nothing runs at all: the system reclaims the process, other
// modules may already be gone, and the teardown would call into them under the loader lock.
extern "C" BOOL WINAPI hollet_entry_point(HANDLE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
    return DllMainCRTStartup(instance, reason, reserved);
}

// The module-level objects are built before this runs on attach; the C runtime tears them down
// again when the attach is refused.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && com::critical_section::any_creation_failed()) return FALSE;
    return TRUE;
}
