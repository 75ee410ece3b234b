// When the host's folder cannot be had, the object behind the script object loads none of the
// host's libraries: a bare name would be looked for along the search order, the current folder
// and this executable's among its places (where the real ones lie, as in every suite's folder).
// The folder is made unobtainable by failing GetModuleFileNameW for the process's executable:
// this executable defines that import slot itself, so the add-in's code linked into it calls the
// function below, which asks the system's by name.
#include <gtest/gtest.h>
#include <windows.h>
#include "query/sim_class/client_module.h"
#include "query/sim_class/library_slot.h"
#include "query/tool_object.h"

using namespace zq::sim_class;

namespace {

bool refuse_executable_path = false;

DWORD WINAPI module_file_name(HMODULE module, LPWSTR buffer, DWORD size) {
    static const auto system = reinterpret_cast<decltype(&GetModuleFileNameW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetModuleFileNameW")));
    if (!module && refuse_executable_path) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return system(module, buffer, size);
}

const wchar_t* const host_libraries[] = {L"zq_nodeident.dll", L"zq_data.dll", L"zq_client.dll"};

int loaded_host_libraries() {
    int loaded = 0;
    for (const wchar_t* name : host_libraries) loaded += GetModuleHandleW(name) != nullptr;
    return loaded;
}

}  // namespace

extern "C" {
decltype(&module_file_name) slot_GetModuleFileNameW __asm__("__imp__GetModuleFileNameW@12") =
    &module_file_name;
}

TEST(HostFolder, WithoutItNoneOfTheHostsLibrariesIsLoaded) {
    ASSERT_EQ(loaded_host_libraries(), 0);
    {
        refuse_executable_path = true;
        CToolObject tool;
        refuse_executable_path = false;
        EXPECT_EQ(loaded_host_libraries(), 0) << "a library was loaded by its bare name";
        EXPECT_EQ(zq_nodeident_library.module(), nullptr);
        EXPECT_EQ(zq_data_library.module(), nullptr);
        EXPECT_EQ(client_module_users(), 0);
    }
    // The same construction with the folder at hand loads all three from it, and lets them go.
    {
        CToolObject tool;
        EXPECT_EQ(loaded_host_libraries(), 3);
        EXPECT_NE(zq_data_library.module(), nullptr);
    }
    EXPECT_EQ(loaded_host_libraries(), 0);
}
