// Loading a library by path: which LoadLibraryW attempts are made, in which current directory,
// and that the current directory is given back on every way out.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdexcept>
#include "host_interfaces.h"
#include "load_attempts.h"
#include "query/sim_class/library_slot.h"
#include "query/win32/com_dll.h"
#include "query/win32/current_directory.h"
#include "test_support.h"

namespace {

using zq::win32::com_dll;
using zq::win32::current_directory;

// The system folder with a separator at its end, so that a file name can be appended directly.
std::wstring system_folder() {
    wchar_t buffer[MAX_PATH] = {};
    GetSystemDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer) + L"\\";
}

// Runs each test in a scratch folder as the current directory, distinct from every place
// that a bare name is searched in.
class LoadAttempts : public ::testing::Test {
protected:
    // The old directory is noted before the change, so TearDown has something to go back to even
    // if the change fails.
    void SetUp() override {
        before_ = current_directory();
        ASSERT_TRUE(SetCurrentDirectoryW(start_.path().c_str()));
    }
    // Runs before the scratch folders are destroyed; Windows does not remove a folder that is a
    // process's current directory.
    void TearDown() override { SetCurrentDirectoryW(before_.c_str()); }

    // The attempts expected for a bare name: as given, then in the add-in's folder and the
    // executable's folder (both the test program's here, which holds the add-in's code), then the
    // system folder, each made current for its attempt.
    std::vector<load_attempts::attempt> bare_attempts(const std::wstring& name) const {
        // An empty name gives the program's folder with its separator, ready for the name to
        // follow.
        const std::wstring program = beside_test(L"");
        return {{name, start_.path()},
                {program + name, program},
                {program + name, program},
                {system_folder() + name, system_folder()}};
    }

    // A wrong count ends this helper but not the calling test, and keeps the loop from reading
    // past the end of expected.
    static void expect_attempts(const std::vector<load_attempts::attempt>& got,
                                const std::vector<load_attempts::attempt>& expected) {
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].path, expected[i].path) << "attempt " << i + 1;
            // Compared as folders, not as text, because some expected entries end in a separator
            // and others do not.
            EXPECT_TRUE(same_folder(got[i].directory, expected[i].directory))
                << "attempt " << i + 1 << " ran in " << ::testing::PrintToString(got[i].directory);
        }
    }

    scratch_folder start_{L"hollet-loader"};
    // A second folder, so that a load in the library's own folder can be told from one in the
    // starting directory.
    scratch_folder elsewhere_{L"hollet-loader"};
    std::wstring before_;
};

TEST_F(LoadAttempts, BareNamesAreTriedInFourPlaces) {
    // A path with forward slashes only counts as a bare name.
    for (const std::wstring name : {L"hollet-missing.dll", L"no/such/hollet-missing.dll"}) {
        // Made anew for each name, so the list starts empty and the import slot is restored before
        // the next round.
        load_attempts attempts;
        com_dll dll;
        EXPECT_FALSE(dll.load(name));
        expect_attempts(attempts.list, bare_attempts(name));
        EXPECT_TRUE(same_folder(current_directory(), start_.path())) << "current directory given back";
    }
}

TEST_F(LoadAttempts, TheAddinsFolderComesBeforeTheExecutablesFolder) {
    // The probe sits in a subfolder and does its own loading, so here the add-in's folder and the
    // executable's folder differ and their order shows.
    HMODULE probe = LoadLibraryW(beside_test(L"loader-probe\\loader_probe.dll").c_str());
    ASSERT_NE(probe, nullptr);
    // The step through void* avoids a compiler warning about casting between unlike function
    // types.
    auto probe_load = reinterpret_cast<BOOL (*)(const wchar_t*)>(
        reinterpret_cast<void*>(GetProcAddress(probe, "probe_load")));
    ASSERT_NE(probe_load, nullptr);
    const std::wstring name = L"hollet-missing.dll";
    const std::wstring own = beside_test(L"loader-probe\\");
    const std::wstring program = beside_test(L"");
    {
        // Watches the probe's import slot instead of the program's. The scope must close before
        // FreeLibrary, because the destructor writes to that slot in the probe's image.
        load_attempts attempts(probe);
        EXPECT_FALSE(probe_load(name.c_str()));
        expect_attempts(attempts.list, {{name, start_.path()},
                                        {own + name, own},
                                        {program + name, program},
                                        {system_folder() + name, system_folder()}});
    }
    FreeLibrary(probe);
}

TEST_F(LoadAttempts, AFullPathIsTriedOnceInItsOwnFolder) {
    const std::wstring missing = elsewhere_.path() + L"\\hollet-missing.dll";
    // The later separator ends the folder, whichever kind it is.
    const std::wstring mixed = elsewhere_.path() + L"/hollet-missing.dll";
    // In mixed the last separator is a forward slash after earlier backslashes. Cutting at the
    // last backslash would give the parent of elsewhere_, and the directory check would fail.
    for (const std::wstring& path : {missing, mixed}) {
        load_attempts attempts;
        com_dll dll;
        EXPECT_FALSE(dll.load(path));
        expect_attempts(attempts.list, {{path, elsewhere_.path()}});
        EXPECT_TRUE(same_folder(current_directory(), start_.path()));
    }
}

TEST_F(LoadAttempts, ACurrentDirectoryLongerThanMaxPathComesBack) {
    // Nested folders under the scratch folder, together longer than MAX_PATH.
    std::vector<std::wstring> nested;
    std::wstring deep = start_.path();
    // Each round adds 27 characters, and the loop ends above 280. A start of 60 characters takes
    // nine rounds and ends at 303.
    while (deep.size() <= MAX_PATH + 20) {
        deep += L"\\abcdefghijklmnopqrstuvwxyz";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
        nested.push_back(deep);
    }
    if (SetCurrentDirectoryW(deep.c_str())) {
        load_attempts attempts;
        com_dll dll;
        EXPECT_FALSE(dll.load(L"hollet-missing.dll"));
        EXPECT_EQ(attempts.list.size(), 4u);
        EXPECT_TRUE(same_folder(current_directory(), deep));
        // The deep folder must stop being the current directory before it can be removed below.
        SetCurrentDirectoryW(start_.path().c_str());
    } else {
        // Records the failure without leaving the test, so the nested folders are still removed.
        ADD_FAILURE() << "this system keeps the current directory within MAX_PATH";
    }
    // Deepest first, since RemoveDirectoryW takes only empty folders.
    for (auto folder = nested.rbegin(); folder != nested.rend(); ++folder)
        RemoveDirectoryW((L"\\\\?\\" + *folder).c_str());
}

TEST_F(LoadAttempts, AHeldLibraryIsNotLoadedAgainAndOnlyUnloadFreesIt) {
    const std::wstring plain = beside_test(L"plain_library.dll");
    com_dll dll;
    ASSERT_TRUE(dll.load(plain));
    {
        load_attempts attempts;
        // The name does not exist, yet load succeeds: a com_dll that holds a library answers true
        // without looking at the path.
        EXPECT_TRUE(dll.load(L"hollet-missing.dll"));
        EXPECT_TRUE(attempts.list.empty());
    }
    dll.unload();
    EXPECT_EQ(dll.module(), nullptr);
    // GetModuleHandleW adds no reference, so null means that the library has really left the
    // process.
    EXPECT_EQ(GetModuleHandleW(plain.c_str()), nullptr) << "freed by unload";

    {
        com_dll dropped;
        ASSERT_TRUE(dropped.load(plain));
    }
    HMODULE left = GetModuleHandleW(plain.c_str());
    EXPECT_NE(left, nullptr) << "the destructor leaves the library loaded";
    // Gives back the reference that dropped left behind, so the library does not stay loaded after
    // this test.
    FreeLibrary(left);
}

TEST_F(LoadAttempts, TheCurrentDirectoryComesBackWhenAnAttemptThrows) {
    // Attempt 1 runs in the starting directory, while 2 and 4 run after the current directory was
    // moved, to the add-in's folder and to the system folder.
    for (size_t failing : {1u, 2u, 4u}) {
        load_attempts attempts;
        attempts.on_attempt = [failing](size_t n) {
            if (n == failing) throw std::runtime_error("injected");
        };
        com_dll dll;
        EXPECT_THROW(dll.load(L"hollet-missing.dll"), std::runtime_error);
        // An attempt is listed before on_attempt runs, so the one that throws is counted and no
        // later one follows it.
        EXPECT_EQ(attempts.list.size(), failing);
        EXPECT_TRUE(same_folder(current_directory(), start_.path())) << "attempt " << failing;
    }
    // The same for a full path, whose single attempt runs in the library's own folder.
    load_attempts attempts;
    attempts.on_attempt = [](size_t) { throw std::runtime_error("injected"); };
    com_dll dll;
    EXPECT_THROW(dll.load(elsewhere_.path() + L"\\hollet-missing.dll"), std::runtime_error);
    EXPECT_TRUE(same_folder(current_directory(), start_.path()));
}

TEST_F(LoadAttempts, ALibrarySlotLoadsThePathAsGiven) {
    load_attempts attempts;
    zq::sim_class::library_slot slot;
    EXPECT_FALSE(slot.acquire(L"hollet-missing.dll"));
    // One attempt in the unchanged directory: the slot does not go through the four places that
    // com_dll tries.
    expect_attempts(attempts.list, {{L"hollet-missing.dll", start_.path()}});
}

TEST(ComDll, CreateInstanceReportsEachFailure) {
    com_dll none;
    com_dll plain;
    ASSERT_TRUE(plain.load(beside_test(L"plain_library.dll")));
    com_dll client;
    ASSERT_TRUE(client.load(beside_test(L"recording_client.dll")));

    // Starts as a non-null value, so that null after a failure shows the call cleared it.
    IUnknown* p = reinterpret_cast<IUnknown*>(1);
    // Nothing is loaded here either, so E_INVALIDARG shows that the null result pointer is checked
    // before the missing library.
    EXPECT_EQ(none.create_instance(CLSID_ZqClientModule, IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(none.create_instance(CLSID_ZqClientModule, IID_IUnknown, reinterpret_cast<void**>(&p)),
              E_UNEXPECTED);
    EXPECT_EQ(plain.create_instance(CLSID_ZqClientModule, IID_IUnknown, reinterpret_cast<void**>(&p)), E_FAIL)
        << "no DllGetClassObject";
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(client.create_instance(CLSID_ZqNodeIdent, IID_IUnknown, reinterpret_cast<void**>(&p)),
              CLASS_E_CLASSNOTAVAILABLE)
        << "the library's own answer";
    EXPECT_EQ(client.create_instance(CLSID_ZqClientModule, IID_IDispatch, reinterpret_cast<void**>(&p)),
              E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(client.create_instance(CLSID_ZqClientModule, IID_IZqClientModule, reinterpret_cast<void**>(&p)),
              S_OK);
    ASSERT_NE(p, nullptr);
    // The object's code lives in the library, so it must be released before client is unloaded.
    p->Release();
    // Needed because the destructor does not free the library.
    plain.unload();
    client.unload();
}

}  // namespace
