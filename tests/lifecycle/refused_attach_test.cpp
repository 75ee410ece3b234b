// Hollet.dll refuses to load when a critical section of its module-level objects cannot be made
// (InitializeCriticalSectionAndSpinCount answering FALSE, pointed at by the loader's notification
// of the load, before the entry point runs). A refused attach tears down what it built: its
// unwind tables go back to its unwinder and the C++ runtime's semaphores are closed, so refusal
// after refusal leaves no handle behind and ends nothing; the next load works.
#include <windows.h>
#include <winternl.h>
#include <gtest/gtest.h>

#include <iterator>

#include "Hollet.h"
#include "com/com_ptr.h"
#include "com/unique_handle.h"
#include "handle_census.h"
#include "tests/addin/addin_module.h"
#include "tests/image_exceptions/import_slot.h"
#include "tests/support/test_folder.h"

namespace {

struct loaded_module {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
constexpr ULONG module_loaded = 1;

bool refusing = false;

BOOL WINAPI failing_initialize(CRITICAL_SECTION*, DWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

// Called by the loader once Hollet.dll's imports are bound, before its entry point runs.
void CALLBACK on_module_event(ULONG reason, const loaded_module* module, void*) {
    if (reason != module_loaded || !refusing || !module->base_name) return;
    const std::wstring name(module->base_name->Buffer, module->base_name->Length / sizeof(wchar_t));
    if (lstrcmpiW(name.c_str(), L"Hollet.dll") != 0) return;
    void** slot = import_slot(static_cast<HMODULE>(module->base), "kernel32.dll",
                              "InitializeCriticalSectionAndSpinCount");
    DWORD was = 0;
    if (!slot || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return;
    *slot = reinterpret_cast<void*>(&failing_initialize);
    VirtualProtect(slot, sizeof *slot, was, &was);
}

bool notified_of_loads() {
    using notification = void(CALLBACK*)(ULONG, const loaded_module*, void*);
    using register_fn = LONG(NTAPI*)(ULONG, notification, void*, void**);
    const auto register_notification = reinterpret_cast<register_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
    void* cookie = nullptr;
    return register_notification && register_notification(0, &on_module_event, nullptr, &cookie) == 0;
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
    ASSERT_TRUE(notified_of_loads()) << "the loader takes no notification request";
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
