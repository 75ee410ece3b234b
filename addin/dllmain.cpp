#include <windows.h>
#include <commdlg.h>
#include "com/critical_section.h"
#include "frame_tables.h"
#include "runtime_semaphores.h"

// The C runtime's own entry point, which builds the module-level objects on attach and tears them
// down on detach.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

// The module's entry point (the link names it), ahead of the C runtime's. At attach the unwind
// tables are registered first, so that every constructor may throw. At process exit (detach with a
// non-null reserved argument) nothing runs at all: the system reclaims the process, other modules
// may already be gone, and the teardown would call into them under the loader lock. After the C
// runtime has torn down at an unload (or after a refused attach), the tables are taken back and the
// semaphores the runtime's locks left open are closed, the unwinder's among them.
extern "C" BOOL WINAPI hollet_entry_point(HANDLE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
    if (reason == DLL_PROCESS_ATTACH) register_frame_tables();
    const BOOL result = DllMainCRTStartup(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH || (reason == DLL_PROCESS_ATTACH && !result)) {
        deregister_frame_tables();
        close_runtime_semaphores();
    }
    return result;
}

namespace {

// The dialog library stays loaded once the module has loaded it, as in any host with windows:
// Wine's winspool.drv, which it brings along, makes a named mutex at every load and never closes
// it, so each unload of this module (a refused load's too) would otherwise leave one more mutex in
// the host. Pinning an already loaded module is kernel32's bookkeeping, allowed here.
void keep_dialog_library() {
    HMODULE dialogs;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&GetOpenFileNameW)), &dialogs);
}

}  // namespace

// The module-level objects are built before this runs on attach; the C runtime tears them down
// again when the attach is refused.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        keep_dialog_library();  // loaded with this module, whether the attach goes on or not
        if (com::critical_section::any_creation_failed()) return FALSE;
    }
    return TRUE;
}
