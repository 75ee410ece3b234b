// The path helpers: splitting texts, and the folders of the executable and of the module that
// holds the helpers.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "com/unique_handle.h"
#include "content/error_codes.h"
#include "content/path_helpers.h"
#include "tests/support/scratch_folder.h"

namespace {

// The tests check the path helpers in two ways. A table of texts goes through parent_folder_of and
// directory_of, and both the returned text and the thread's last error are compared. The other
// tests ask for real folders, first with the helpers linked into the executable, then through a
// copied probe DLL loaded from a short and from a very long path. This value is set as the last
// error before each table call, so finding it afterwards shows that the helper reported no error.
constexpr DWORD untouched = 4242;

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(PathHelpers, SplittingTable) {
    enum helper { directory, parent };
    const struct {
        helper which;
        const wchar_t* path;
        const wchar_t* result;
        DWORD last_error;
    } cases[] = {
        {parent, L"C:\\Program Files\\Host\\host.exe", L"C:\\Program Files\\Host\\", untouched},
        {parent, L"C:\\Program Files\\Host\\", L"C:\\Program Files\\", untouched},
        {parent, L"C:\\", L"", ERR_BAD_ARGUMENT},
        {parent, L"a/b\\c", L"a/b\\", untouched},
        {parent, L"a\\b/c", L"a\\b/", untouched},
        {parent, L"a/b//", L"a/b/", untouched},  // only one trailing separator goes
        {parent, L"\\", L"", ERR_BAD_ARGUMENT},
        {parent, L"host.exe", L"", ERR_BAD_ARGUMENT},
        {parent, L"", L"", untouched},
        {parent, nullptr, L"", untouched},
        {directory, L"zq_client.dll", L"", ERR_BAD_ARGUMENT},
        {directory, L"D:\\libs\\zq_client.dll", L"D:\\libs\\", untouched},
        {directory, L"D:\\libs\\", L"D:\\libs\\", untouched},
        {directory, L"a\\b/c", L"a\\b/", untouched},
        {directory, L"a/b\\c", L"a/b\\", untouched},
        {directory, L"", L"", untouched},
        {directory, nullptr, L"", untouched},
    };
    for (const auto& c : cases) {
        SetLastError(untouched);
        std::wstring got =
            c.which == parent ? content::parent_folder_of(c.path) : content::directory_of(c.path);
        // Read before the message is built, because its allocations could change the last error.
        DWORD error = GetLastError();
        std::string what = std::string(c.which == parent ? "parent_folder_of " : "directory_of ") +
                           (c.path ? narrow(c.path) : "(null)");
        EXPECT_EQ(narrow(got), narrow(c.result)) << what;
        EXPECT_EQ(error, c.last_error) << what;
    }
}

TEST(PathHelpers, ExecutableFolderHoldsTheRunningTest) {
    const std::wstring exe = content::host_exe_path();
    const std::wstring folder = content::host_exe_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(exe.compare(0, folder.size(), folder), 0);
    // The folder ends with its separator, so the rest of the path is the bare file name.
    EXPECT_EQ(narrow(exe.substr(folder.size())), "content_unit_test.exe");
    // A missing file yields INVALID_FILE_ATTRIBUTES, which has the directory bit set too, so this
    // fails for it as well as for a folder.
    EXPECT_EQ(GetFileAttributesW(exe.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Linked into the executable itself, the helpers' own module is the executable.
    EXPECT_EQ(narrow(content::own_module_path()), narrow(exe));
    EXPECT_EQ(narrow(content::own_module_folder()), narrow(folder));
}

TEST(PathHelpers, ModuleInAnotherFolderKnowsItsOwnFolder) {
    scratch_folder elsewhere(L"hollet-content");
    const std::wstring copy = elsewhere.prefix() + L"probe copy.dll";
    ASSERT_TRUE(
        CopyFileW((content::host_exe_folder() + L"content_module_probe.dll").c_str(), copy.c_str(), FALSE));
    com::unique_module probe(LoadLibraryW(copy.c_str()));  // freed before its folder goes
    ASSERT_TRUE(probe);
    using probe_function = void (*)(wchar_t*, size_t);
    auto own = reinterpret_cast<probe_function>(
        reinterpret_cast<void*>(GetProcAddress(probe.get(), "probe_own_module_folder")));
    auto host = reinterpret_cast<probe_function>(
        reinterpret_cast<void*>(GetProcAddress(probe.get(), "probe_host_exe_folder")));
    ASSERT_TRUE(own && host);
    wchar_t folder[MAX_PATH] = {};
    own(folder, MAX_PATH);
    // Compared without case, as Windows treats folder names that differ only in case as the same.
    EXPECT_EQ(lstrcmpiW(folder, elsewhere.prefix().c_str()), 0) << narrow(folder);
    host(folder, MAX_PATH);
    EXPECT_EQ(narrow(folder), narrow(content::host_exe_folder()));
}

TEST(PathHelpers, AModulePathLongerThanMaxPathComesBackWhole) {
    std::wstring made;
    {
        scratch_folder top(L"hollet-content-long");
        made = top.path();
        std::wstring folder = top.prefix();
        // Each round adds 26 characters, so a short start ends at 301 to 326, well past MAX_PATH
        // (260). CreateDirectoryW makes only the last level of a path, hence one call a round.
        while (folder.size() <= MAX_PATH + 40) {
            folder += L"a folder with a long name\\";
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
        }
        const std::wstring copy = folder + L"probe copy.dll";
        ASSERT_TRUE(CopyFileW((content::host_exe_folder() + L"content_module_probe.dll").c_str(),
                              copy.c_str(), FALSE));
        com::unique_module probe(LoadLibraryW(copy.c_str()));  // freed before its folder goes
        ASSERT_TRUE(probe) << GetLastError();
        auto own = reinterpret_cast<void (*)(wchar_t*, size_t)>(
            reinterpret_cast<void*>(GetProcAddress(probe.get(), "probe_own_module_folder")));
        ASSERT_TRUE(own);
        std::wstring found(4 * MAX_PATH, L'\0');
        own(found.data(), found.size());
        // The buffer was sized for the longest answer; cutting at the terminator leaves only the
        // text that the probe wrote.
        found.resize(wcslen(found.c_str()));
        EXPECT_EQ(lstrcmpiW(found.c_str(), folder.c_str()), 0) << narrow(found);
    }
    EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + made).c_str()), INVALID_FILE_ATTRIBUTES) << "left behind";
}

}  // namespace
