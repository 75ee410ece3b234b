// The scratch folders the suites make under the temporary folder: each is fresh, and it goes with
// everything in it, at any depth, while the current directory and the folders beside it stay.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "tests/support/file_contents.h"
#include "tests/support/folder_removal.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

bool exists(const std::wstring& full_path) {
    return GetFileAttributesW((L"\\\\?\\" + full_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The current directory moved into a folder for the test's time.
class current_directory_in {
public:
    explicit current_directory_in(const std::wstring& folder) {
        const DWORD n = GetCurrentDirectoryW(0, nullptr);
        before_.resize(n);
        before_.resize(GetCurrentDirectoryW(n, &before_[0]));
        moved_ = SetCurrentDirectoryW(folder.c_str()) != FALSE;
    }
    current_directory_in(const current_directory_in&) = delete;
    current_directory_in& operator=(const current_directory_in&) = delete;
    ~current_directory_in() { SetCurrentDirectoryW(before_.c_str()); }
    bool moved() const { return moved_; }

private:
    std::wstring before_;
    bool moved_ = false;
};

// What the test leaves in the current directory to see that nothing reached it.
struct bystander {
    scratch_folder folder{L"hollet-bystander"};
    std::wstring canary = folder.write(L"canary.txt", "still here");
};

TEST(ScratchFolder, GoesWholeAtAnyDepthAndNothingBesideIt) {
    bystander beside;
    current_directory_in cwd(beside.folder.path());
    ASSERT_TRUE(cwd.moved());
    std::wstring top, deepest;
    {
        scratch_folder deep(L"hollet-deep");
        top = deep.path();
        std::wstring folder = top;
        while (folder.size() <= MAX_PATH + 40) {
            folder += L"\\a folder with a long name";
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
            ASSERT_TRUE(CloseHandle(CreateFileW((L"\\\\?\\" + folder + L"\\file.txt").c_str(), GENERIC_WRITE,
                                                0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr)));
        }
        deepest = folder;
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + top + L"\\read-only folder").c_str(), nullptr));
        ASSERT_TRUE(
            SetFileAttributesW((L"\\\\?\\" + top + L"\\read-only folder").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(exists(deepest + L"\\file.txt"));
    }
    EXPECT_FALSE(exists(deepest)) << narrow(deepest);
    EXPECT_FALSE(exists(top)) << narrow(top);
    EXPECT_EQ(bytes_of(beside.canary), std::string("still here"));
    EXPECT_EQ(names_in(beside.folder.path()).size(), 1u);
}

// A folder left behind by an earlier process of the same id (Wine gives ids again) is not taken
// for the new one: neither is its content the test's, nor does it go with the new folder.
TEST(ScratchFolder, AFolderLeftBehindIsPassedOverAndKept) {
    std::wstring earlier;
    { earlier = scratch_folder(L"hollet-again").path(); }
    const std::wstring stem = earlier.substr(0, earlier.find_last_of(L'-') + 1);
    const unsigned long last = std::stoul(earlier.substr(stem.size()));
    const std::wstring left[] = {stem + std::to_wstring(last + 1), stem + std::to_wstring(last + 2)};
    for (const std::wstring& folder : left) {
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << narrow(folder);
        ASSERT_TRUE(CloseHandle(CreateFileW((folder + L"\\left.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    }
    std::wstring fresh;
    {
        scratch_folder again(L"hollet-again");
        fresh = again.path();
        EXPECT_NE(fresh, left[0]);
        EXPECT_NE(fresh, left[1]);
        EXPECT_TRUE(names_in(fresh).empty());
    }
    EXPECT_FALSE(exists(fresh));
    for (const std::wstring& folder : left) {
        EXPECT_TRUE(exists(folder + L"\\left.txt")) << narrow(folder);
        EXPECT_TRUE(remove_folder_tree(folder));
    }
}

// A path that is not a full one, or that could resolve elsewhere than it reads, removes nothing.
TEST(ScratchFolder, RemovalRefusesWhatIsNotAFullPath) {
    bystander beside;
    current_directory_in cwd(beside.folder.path());
    ASSERT_TRUE(cwd.moved());
    const std::wstring sub = beside.folder.prefix() + L"sub";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    beside.folder.write(L"sub\\inside.txt", "inside");
    const std::wstring drive = beside.folder.path().substr(0, 2);  // "C:"
    const std::wstring refused[] = {
        L"",
        L"sub",
        L".\\sub",
        drive + L"sub",  // relative to the drive's current directory
        beside.folder.prefix() + L"sub\\..\\sub",
        beside.folder.prefix() + L".\\sub",
        beside.folder.path() + L"/sub",
        drive + L"\\",
        L"\\\\?\\" + drive + L"\\",
    };
    for (const std::wstring& path : refused) {
        EXPECT_FALSE(remove_folder_tree(path)) << narrow(path);
        EXPECT_TRUE(exists(sub + L"\\inside.txt")) << narrow(path);
    }
    EXPECT_TRUE(exists(beside.canary));
}

}  // namespace
