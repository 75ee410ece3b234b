// regsvr32 of the real Hollet.dll in the build's Wine prefix, from a folder whose name holds a
// single quote: the keys and values its registration scripts write, and what unregistration leaves.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <algorithm>
#include <set>
#include <string>
#include "Hollet.h"
#include "com/com_ptr.h"
#include "tests/support/registry_probe.h"
#include "tests/support/test_folder.h"

namespace {

const std::wstring& clsid = registry_probe::hollet_clsid;
const std::wstring& libid = registry_probe::hollet_libid;
const std::wstring& appid = registry_probe::hollet_appid;

bool key_exists(const std::wstring& path) { return registry_probe::key_exists(HKEY_CLASSES_ROOT, path); }

// The text value name of key path ("" for the default value); "<missing>" when absent.
std::wstring value_of(const std::wstring& path, const wchar_t* name = L"") {
    return registry_probe::text_value(HKEY_CLASSES_ROOT, path, *name ? name : nullptr);
}

// The names of the subkeys (or the values) of key path.
std::set<std::wstring> names_in(const std::wstring& path, bool values) {
    // A key that is absent or can't be opened gives an empty set, just like a key with nothing in
    // it. Where the difference matters, the key's existence has to be checked separately.
    std::set<std::wstring> names;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // Set anew each round, because the call overwrites it with the length of the name it
        // found, and the next name may be longer.
        DWORD length = 256;
        LONG r = values ? RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                        : RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) break;
        // A default value that has been set is listed under the empty name.
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

std::set<std::wstring> subkeys_of(const std::wstring& path) { return names_in(path, false); }
std::set<std::wstring> value_names_of(const std::wstring& path) { return names_in(path, true); }

// Runs a command and returns its exit code, or 0xFFFFFFFF when it can't be started. The command
// line is taken by value because CreateProcessW may write into the buffer it is given.
DWORD run(std::wstring command_line) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return static_cast<DWORD>(-1);
    // Waits one minute at most. A process still running then reports STILL_ACTIVE (259) as its
    // code, which a comparison with 0 refuses.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// The test folder's name contains a space, so without quotes the path would be split into two
// arguments.
std::wstring in_quotes(const std::wstring& path) { return L"\"" + path + L"\""; }

// Each test works on its own copy of the module in a scratch folder and starts and ends with that
// module unregistered.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"hollet o'reg\\";
        // The result is not checked, since the folder may be left from an earlier run. If it can't
        // be used, the copies below fail.
        CreateDirectoryW(folder.c_str(), nullptr);
        module = folder + L"Hollet.dll";
        ASSERT_TRUE(CopyFileW((test_folder() + L"Hollet.dll").c_str(), module.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((test_folder() + L"ZQLuaRuntime.dll").c_str(),
                              (folder + L"ZQLuaRuntime.dll").c_str(), FALSE));
        // Clears what an interrupted run may have left in the registry. The exit code is ignored,
        // because there may be nothing to remove.
        run(L"regsvr32.exe /s /u " + in_quotes(module));
    }
    void TearDown() override {
        // Comes before the deletions, because regsvr32 has to load the module to unregister it. It
        // also cleans up after a test that stopped halfway.
        run(L"regsvr32.exe /s /u " + in_quotes(module));
        DeleteFileW(module.c_str());
        DeleteFileW((folder + L"ZQLuaRuntime.dll").c_str());
        DeleteFileW((folder + L"probe.lua").c_str());
        // RemoveDirectoryW removes just an empty folder, hence the files go first.
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring folder, module;
};

TEST_F(Registration, RegisterWritesTheScriptsKeysAndUnregisterRemovesThem) {
    ASSERT_EQ(run(L"regsvr32.exe /s " + in_quotes(module)), 0u);

    const std::wstring key = L"CLSID\\" + clsid;
    EXPECT_EQ(value_of(key), L"MainObj Class");
    // The whole set is compared, so an unexpected value fails as well. The empty name is the
    // default value.
    EXPECT_EQ(value_names_of(key), (std::set<std::wstring>{L"", L"AppID"}));
    EXPECT_EQ(value_of(key, L"AppID"), appid);
    EXPECT_EQ(subkeys_of(key), (std::set<std::wstring>{L"InprocServer32", L"ProgID", L"Programmable",
                                                       L"TypeLib", L"VersionIndependentProgID"}));
    EXPECT_EQ(value_of(key + L"\\ProgID"), L"Hollet.MainObj.1");
    EXPECT_EQ(value_of(key + L"\\VersionIndependentProgID"), L"Hollet.MainObj");
    // An absent key would also give empty sets here. That Programmable exists is shown by the
    // subkey list checked above.
    EXPECT_TRUE(value_names_of(key + L"\\Programmable").empty());
    EXPECT_TRUE(subkeys_of(key + L"\\Programmable").empty());
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(_wcsicmp(value_of(key + L"\\InprocServer32").c_str(), module.c_str()), 0)
        << "the module path with its single quote as it is";
    EXPECT_EQ(value_of(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(value_of(key + L"\\TypeLib"), libid);

    EXPECT_EQ(value_of(L"Hollet.MainObj.1"), L"MainObj Class");
    EXPECT_EQ(subkeys_of(L"Hollet.MainObj.1"), (std::set<std::wstring>{L"CLSID"}));
    EXPECT_EQ(value_of(L"Hollet.MainObj.1\\CLSID"), clsid);
    EXPECT_EQ(value_of(L"Hollet.MainObj"), L"MainObj Class");
    EXPECT_EQ(subkeys_of(L"Hollet.MainObj"), (std::set<std::wstring>{L"CLSID", L"CurVer"}));
    EXPECT_EQ(value_of(L"Hollet.MainObj\\CLSID"), clsid);
    EXPECT_EQ(value_of(L"Hollet.MainObj\\CurVer"), L"Hollet.MainObj.1");

    EXPECT_EQ(value_of(L"AppID\\" + appid), L"Hollet");
    EXPECT_EQ(value_of(L"AppID\\Hollet.DLL", L"AppID"), appid);

    // The type library is registered for the module's own file.
    EXPECT_EQ(_wcsicmp(value_of(L"TypeLib\\" + libid + L"\\1.0\\0\\win32").c_str(), module.c_str()), 0);
    com::com_ptr<ITypeLib> lib;
    // Loads version 1.0 for language 0 by its identifier alone, so it succeeds only if the
    // registered entry leads to a usable library.
    EXPECT_EQ(LoadRegTypeLib(LIBID_HolletLib, 1, 0, 0, lib.put()), S_OK);
    lib.reset();

    // COM finds the class through the registry, as a host would.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CLSID from_progid;
        ASSERT_EQ(CLSIDFromProgID(L"Hollet.MainObj", &from_progid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(from_progid, CLSID_MainObj));
        // The inner block releases the object before CoUninitialize, after which its DLL may be
        // gone.
        com::com_ptr<IUnknown> object;
        EXPECT_EQ(
            CoCreateInstance(CLSID_MainObj, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void()),
            S_OK);
    }
    CoUninitialize();

    ASSERT_EQ(run(L"regsvr32.exe /s /u " + in_quotes(module)), 0u);
    EXPECT_FALSE(key_exists(key)) << "the class key goes with its subtree";
    EXPECT_FALSE(key_exists(L"Hollet.MainObj"));
    EXPECT_FALSE(key_exists(L"Hollet.MainObj.1"));
    EXPECT_FALSE(key_exists(L"AppID\\" + appid));
    EXPECT_FALSE(key_exists(L"AppID\\Hollet.DLL"));
    EXPECT_FALSE(key_exists(L"TypeLib\\" + libid));
    // The parent keys are shared with other classes, so unregistration must take away its own
    // entries and leave these.
    EXPECT_TRUE(key_exists(L"AppID"));
    EXPECT_TRUE(key_exists(L"CLSID"));
}

// Checks the registration from the host's side: a small script run by the host reports through its
// exit code whether the add-in came from the registry.
TEST_F(Registration, RegisteredClassIsWhatTheHostCreates) {
    ASSERT_EQ(run(L"regsvr32.exe /s " + in_quotes(module)), 0u);
    const std::wstring script = folder + L"probe.lua";
    FILE* f = _wfopen(script.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    // Exits with 0 when the host names the registry as its source and the add-in's global is a
    // userdata, and with 3 otherwise.
    fputs(
        "os.exit(host.addin_source() == 'registry' and type(_G['Velquin.Addin.Hollet']) == 'userdata' and 0 "
        "or 3)\n",
        f);
    fclose(f);
    EXPECT_EQ(run(in_quotes(test_folder() + L"hollet-host.exe") + L" " + in_quotes(script)), 0u);
}

// Plants a subkey that the registration does not write. Creating it also creates the class key
// above it, so registration finds a class key already there.
TEST_F(Registration, ForceRemoveReplacesAStaleClassKey) {
    HKEY stale;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + clsid + L"\\Stale").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &stale, nullptr),
              ERROR_SUCCESS);
    // Closed first, so the test holds no handle to the key while registration replaces it.
    RegCloseKey(stale);
    ASSERT_EQ(run(L"regsvr32.exe /s " + in_quotes(module)), 0u);
    EXPECT_FALSE(key_exists(L"CLSID\\" + clsid + L"\\Stale"));
    // Shows that the class key was written again after the old one went, and not merely deleted.
    EXPECT_TRUE(key_exists(L"CLSID\\" + clsid + L"\\InprocServer32"));
}

}  // namespace
