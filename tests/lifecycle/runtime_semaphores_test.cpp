// The semaphores of the C++ runtime inside Hollet.dll, as the unload finds them
// (addin/runtime_semaphores.cpp): the module's own import slots of CreateSemaphoreW and CloseHandle,
// found where its PDB puts them, note a semaphore from its making until it is closed, and the
// unload closes what is still noted, and nothing else: once a semaphore is closed, its handle value
// may be the host's.
#include <windows.h>
#include <gtest/gtest.h>

#include <cwchar>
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

// What the loaded module's slots hold, at the places its PDB gives (run_with_slots.sh).
runtime_slots slots_of(HMODULE module) {
    runtime_slots found;
    wchar_t where[64] = {};
    unsigned places[2][2] = {};
    if (!GetEnvironmentVariableW(L"HOLLET_SLOTS_AT", where, 64) ||
        swscanf(where, L"%u:%u %u:%u", &places[0][0], &places[0][1], &places[1][0], &places[1][1]) != 4)
        return found;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto slot_value = [&](const unsigned* place) -> void* {
        if (!place[0] || place[0] > nt->FileHeader.NumberOfSections) return nullptr;
        const IMAGE_SECTION_HEADER& section = IMAGE_FIRST_SECTION(nt)[place[0] - 1];
        return *reinterpret_cast<void* const*>(base + section.VirtualAddress + place[1]);
    };
    found.create = reinterpret_cast<create_semaphore_fn>(slot_value(places[0]));
    found.close = reinterpret_cast<close_handle_fn>(slot_value(places[1]));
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
        ASSERT_TRUE(slots.create && slots.close) << "HOLLET_SLOTS_AT names no import slots";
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
        ASSERT_TRUE(slots.create && slots.close) << "HOLLET_SLOTS_AT names no import slots";
        semaphore = slots.create(nullptr, 0, 1, nullptr);
        ASSERT_TRUE(semaphore);
    }
    ASSERT_EQ(GetModuleHandleW(beside_test(L"Hollet.dll").c_str()), nullptr) << "Hollet.dll stayed loaded";
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(semaphore, &flags)) << "the semaphore is still open after the unload";
}

}  // namespace
