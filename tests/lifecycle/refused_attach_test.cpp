// Hollet.dll refuses to load when a critical section of its module-level objects cannot be made
// (InitializeCriticalSectionAndSpinCount answering FALSE, pointed at by the loader's notification
// of the load, before the entry point runs). A refused attach tears down what it built: its
// unwind tables go back to its unwinder and the C++ runtime's semaphores are closed, so refusal
// after refusal leaves no handle behind and ends nothing; the next load works.
#include <windows.h>
#include <gtest/gtest.h>

#include "Hollet.h"
#include "com/com_ptr.h"
#include "com/unique_handle.h"
#include "handle_census.h"
#include "load_notification.h"
#include "tests/addin/addin_module.h"
#include "tests/image_exceptions/import_slot.h"
#include "tests/support/test_folder.h"

namespace {

bool refusing = false;

BOOL WINAPI failing_initialize(CRITICAL_SECTION*, DWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

void CALLBACK on_module_event(ULONG reason, const load_notification::loaded_module* module, void*) {
    if (!refusing || !load_notification::is_load_of(reason, module, L"Hollet.dll")) return;
    void** slot = import_slot(static_cast<HMODULE>(module->base), "kernel32.dll",
                              "InitializeCriticalSectionAndSpinCount");
    DWORD was = 0;
    if (!slot || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return;
    *slot = reinterpret_cast<void*>(&failing_initialize);
    VirtualProtect(slot, sizeof *slot, was, &was);
}

void refuse_a_load() {
    refusing = true;
    const HMODULE module = LoadLibraryW(beside_test(L"Hollet.dll").c_str());
    refusing = false;
    EXPECT_EQ(module, nullptr) << "Hollet.dll loaded with a critical section that could not be made";
    if (module) FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleW(beside_test(L"Hollet.dll").c_str()), nullptr) << "the refused load stayed";
}

TEST(RefusedAttach, LeavesNothingBehindAndTheNextLoadWorks) {
    ASSERT_TRUE(load_notification::notify_loads(&on_module_event))
        << "the loader takes no notification request";
    refuse_a_load();
    const handle_census::counts after_first = handle_census::take();
    for (int i = 0; i < 3; ++i) refuse_a_load();
    const handle_census::counts after_last = handle_census::take();
    EXPECT_LE(handle_census::total(after_last), handle_census::total(after_first))
        << "handles left by refused loads: " << handle_census::differences(after_first, after_last);

    addin_module addin;
    ASSERT_TRUE(addin.handle) << "cannot load Hollet.dll after the refusals: " << GetLastError();
    com::com_ptr<IClassFactory> factory;
    EXPECT_EQ(addin.get_class_object(CLSID_MainObj, IID_IClassFactory, factory.put_void()), S_OK);
}

}  // namespace
