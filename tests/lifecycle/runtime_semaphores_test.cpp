// The semaphores of the C++ runtime inside Hollet.dll, as the unload finds them
// (addin/runtime_semaphores.cpp): the module's own import slots of CreateSemaphoreW and CloseHandle,
// found through its PDB as a debugger finds them, note a semaphore from its making until it is
// closed, and the unload closes what is still noted, and nothing else: once a semaphore is closed,
// its handle value may be the host's.
#include <windows.h>
#include <dbghelp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/unique_handle.h"
#include "tests/addin/addin_module.h"
#include "tests/support/test_folder.h"

namespace {

using create_semaphore_fn = decltype(&CreateSemaphoreW);
using close_handle_fn = decltype(&CloseHandle);

struct runtime_slots {
    create_semaphore_fn create = nullptr;
    close_handle_fn close = nullptr;
};

// What the loaded module's slots hold, by their names in its PDB (beside it).
runtime_slots slots_of(HMODULE module) {
    runtime_slots found;
    const HANDLE process = GetCurrentProcess();
    if (!SymInitializeW(process, test_folder().c_str(), FALSE)) return found;
    SymSetOptions(SymGetOptions() & ~SYMOPT_UNDNAME);
    const auto base = reinterpret_cast<DWORD64>(module);
    if (SymLoadModuleExW(process, nullptr, beside_test(L"Hollet.dll").c_str(), nullptr, base, 0, nullptr,
                         0)) {
        const auto slot_value = [&](const char* name) -> void* {
            alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 128] = {};
            auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
            symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
            symbol->MaxNameLen = 128;
            if (!SymFromName(process, name, symbol)) return nullptr;
            return *reinterpret_cast<void* const*>(static_cast<UINT_PTR>(symbol->Address));
        };
        found.create = reinterpret_cast<create_semaphore_fn>(slot_value("__imp__CreateSemaphoreW@16"));
        found.close = reinterpret_cast<close_handle_fn>(slot_value("__imp__CloseHandle@4"));
    }
    SymCleanup(process);
    return found;
}

// An event of the host's made with the handle value given, which the system hands out again once
// it is free; null when none takes it among the first few.
com::unique_event event_with_value(HANDLE value) {
    std::vector<com::unique_event> others;
    for (int i = 0; i < 64; ++i) {
        com::unique_event event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event || event.get() == value) return event;
        others.push_back(std::move(event));
    }
    return {};
}

TEST(RuntimeSemaphores, OneClosedThroughTheModuleIsNotClosedAgainAtTheUnload) {
    com::unique_event event;
    {
        addin_module addin;
        ASSERT_TRUE(addin.handle) << "cannot load Hollet.dll: " << GetLastError();
        const runtime_slots slots = slots_of(addin.handle);
        ASSERT_TRUE(slots.create && slots.close) << "no import slots in Hollet.pdb";
        const HANDLE semaphore = slots.create(nullptr, 0, 1, nullptr);
        ASSERT_TRUE(semaphore);
        ASSERT_TRUE(slots.close(semaphore));
        event = event_with_value(semaphore);
        ASSERT_TRUE(event) << "no event took the closed semaphore's handle value";
    }
    ASSERT_EQ(GetModuleHandleW(beside_test(L"Hollet.dll").c_str()), nullptr) << "Hollet.dll stayed loaded";
    EXPECT_TRUE(SetEvent(event.get())) << "the unload closed the host's event: " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST(RuntimeSemaphores, OneLeftOpenIsClosedAtTheUnload) {
    HANDLE semaphore = nullptr;
    {
        addin_module addin;
        ASSERT_TRUE(addin.handle) << "cannot load Hollet.dll: " << GetLastError();
        const runtime_slots slots = slots_of(addin.handle);
        ASSERT_TRUE(slots.create && slots.close) << "no import slots in Hollet.pdb";
        semaphore = slots.create(nullptr, 0, 1, nullptr);
        ASSERT_TRUE(semaphore);
    }
    ASSERT_EQ(GetModuleHandleW(beside_test(L"Hollet.dll").c_str()), nullptr) << "Hollet.dll stayed loaded";
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(semaphore, &flags)) << "the semaphore is still open after the unload";
}

}  // namespace
