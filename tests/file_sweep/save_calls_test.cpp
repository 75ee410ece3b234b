// Failing file calls in Save: the target holds its old bytes (or is still absent) and the result
// is nil, or it holds exactly the new lines and the result is 1; either way no other file is left
// in its folder.
#include <windows.h>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>
#include "com/unique_handle.h"
#include "file_sweep.h"
#include "save_call.h"
#include "tests/support/file_contents.h"
#include "tests/support/scratch_folder.h"

namespace file_sweep {
namespace {

const std::string& old_bytes = old_list();

TEST(FileSweep, SaveReplacesTheFileWholeOrNotAtAll) {
    lua_state state;
    lua_State* L = state.L;
    ASSERT_NE(L, nullptr);
    for (int count : {3, 4000}) {
        const list l = make_list(count);
        if (count > 3) {
            ASSERT_GT(l.bytes.size(), 2u * 256 * 1024) << "too few lines for several writes";
        }
        push_lines(L, l.lines);
        const int table = lua_gettop(L);
        for (bool existing : {true, false}) {
            scratch_folder folder(L"hollet-save");
            const std::wstring target = folder.prefix() + L"list.txt";
            const std::string what = std::string("Save, ") + (count > 3 ? "a large list" : "a small list") +
                                     (existing ? ", over an existing file" : ", a new file");
            sweep(
                what,
                [&] {
                    for (const std::wstring& name : names_in(folder.path()))
                        DeleteFileW((folder.prefix() + name).c_str());
                    if (existing) folder.write(L"list.txt", old_bytes);
                },
                [&] { return call_save(L, table, utf8(target)); },
                [&](saved s, failure_mode mode) {
                    const std::optional<std::string> now = bytes_of(target);
                    // Where every call after a failure fails too, the deletion of the new file
                    // included, the new file stays; no other file may appear.
                    for (const std::wstring& name : names_in(folder.path())) {
                        if (name == L"list.txt") continue;
                        if (mode == failure_mode::from_then_on && is_new_file_name(name)) continue;
                        return wrong("another file in the folder: " + utf8(name));
                    }
                    if (s == saved::one)
                        return now == l.bytes ? right() : wrong("1, but the file holds other bytes");
                    if (s != saved::none) return wrong("neither 1 nor nil");
                    if (existing)
                        return now == old_bytes ? failure() : wrong("nil, and the old list is changed");
                    return now ? wrong("nil, and a file was made") : failure();
                });
        }
        lua_pop(L, 1);
    }
}

// A Lua state with a list of three lines, and list.txt in a scratch folder to save them to.
struct small_list_scene {
    lua_state state;
    const list l = make_list(3);
    int table = 0;
    scratch_folder folder{L"hollet-save"};
    const std::wstring target = folder.prefix() + L"list.txt";

    small_list_scene() {
        if (!state.L) return;
        push_lines(state.L, l.lines);
        table = lua_gettop(state.L);
    }
    saved save() { return call_save(state.L, table, utf8(target)); }
};

// Should the system take the old file away, or move it to a name of its own, and then fail to move
// the new one in, nothing is left at the list's path: the new lines take its place; and if even
// that fails, they stay in the new file, the only copy left. An old list under another name stays
// as it is.
TEST(FileSweep, SaveWhenTheReplacementLosesTheOldFile) {
    const struct {
        const char* what;
        replace_refusal refusal;
    } cases[] = {
        {"the old list taken away", replace_refusal::target_removed},
        {"the old list moved to another name", replace_refusal::target_renamed},
    };
    for (const auto& c : cases) {
        small_list_scene scene;
        ASSERT_NE(scene.state.L, nullptr);
        const bool renamed = c.refusal == replace_refusal::target_renamed;
        const std::wstring other_name = L"list.txt" + std::wstring(renamed_target_suffix);
        refuse_replace_as(c.refusal);

        scene.folder.write(L"list.txt", old_bytes);
        fail_first_call_of("ReplaceFileW", failure_mode::once);
        const saved moved_in = scene.save();
        ASSERT_TRUE(stop_failing()) << c.what;
        EXPECT_EQ(moved_in, saved::one) << c.what;
        EXPECT_EQ(bytes_of(scene.target), scene.l.bytes) << c.what;
        EXPECT_EQ(names_in(scene.folder.path()).size(), renamed ? 2u : 1u) << c.what;
        if (renamed) {
            EXPECT_EQ(bytes_of(scene.folder.prefix() + other_name), old_bytes) << c.what;
            DeleteFileW((scene.folder.prefix() + other_name).c_str());
        }

        // Only the replacement and the move fail: the deletion of the new file would succeed.
        scene.folder.write(L"list.txt", old_bytes);
        fail_every_call_of({"ReplaceFileW", "MoveFileExW"});
        const saved left = scene.save();
        ASSERT_TRUE(stop_failing()) << c.what;
        refuse_replace_as(replace_refusal::target_kept);
        EXPECT_EQ(left, saved::none) << c.what;
        EXPECT_FALSE(bytes_of(scene.target)) << c.what << ": nothing is at the list's path";
        int new_files = 0;
        for (const std::wstring& name : names_in(scene.folder.path())) {
            const std::optional<std::string> bytes = bytes_of(scene.folder.prefix() + name);
            if (renamed && name == other_name) {
                EXPECT_EQ(bytes, old_bytes) << c.what << ": the old list under its other name";
            } else {
                ASSERT_TRUE(is_new_file_name(name)) << c.what << ": " << utf8(name);
                EXPECT_EQ(bytes, scene.l.bytes) << c.what << ": the lines are kept in the new file";
                ++new_files;
            }
        }
        EXPECT_EQ(new_files, 1) << c.what;
    }
}

// The new file's name is taken by a file of the user's (one a process of the same id left): Save
// passes over it to the next name and never opens it; where every name it tries is taken, it
// gives nil. The names to take are learnt from a Save that leaves its new file behind.
TEST(FileSweep, SavePassesOverANewFileNameThatIsTaken) {
    small_list_scene scene;
    ASSERT_NE(scene.state.L, nullptr);
    scene.folder.write(L"list.txt", old_bytes);

    fail_every_call_of({"ReplaceFileW", "DeleteFileW"});
    ASSERT_EQ(scene.save(), saved::none);
    ASSERT_TRUE(stop_failing());
    std::wstring left;
    for (const std::wstring& name : names_in(scene.folder.path()))
        if (is_new_file_name(name)) left = name;
    unsigned long process = 0;
    unsigned long count = 0;
    ASSERT_EQ(std::swscanf(left.c_str(), L"~hollet-save-%lx-%lx.tmp", &process, &count), 2) << utf8(left);
    ASSERT_TRUE(DeleteFileW((scene.folder.prefix() + left).c_str()));
    const auto name_of = [&](unsigned long n) {
        wchar_t name[48];
        std::swprintf(name, 48, L"~hollet-save-%lx-%lx.tmp", process, n);
        return std::wstring(name);
    };
    const std::string users = "a file of the user's\r\n";

    for (unsigned long n = count + 1; n <= count + 3; ++n) scene.folder.write(name_of(n), users);
    EXPECT_EQ(scene.save(), saved::one) << "three names taken";
    EXPECT_EQ(bytes_of(scene.target), scene.l.bytes);
    for (unsigned long n = count + 1; n <= count + 3; ++n)
        EXPECT_EQ(bytes_of(scene.folder.prefix() + name_of(n)), users) << "a taken name was opened";
    EXPECT_EQ(names_in(scene.folder.path()).size(), 4u) << "the list and the three taken names";

    // The Save above used the count after the taken names; the next one starts past it.
    const unsigned long next = count + 5;
    for (unsigned long n = next; n < next + 64; ++n) scene.folder.write(name_of(n), users);
    scene.folder.write(L"list.txt", old_bytes);
    EXPECT_EQ(scene.save(), saved::none) << "every name it tries taken";
    EXPECT_EQ(bytes_of(scene.target), old_bytes);
    for (unsigned long n = next; n < next + 64; ++n)
        ASSERT_EQ(bytes_of(scene.folder.prefix() + name_of(n)), users) << "a taken name was opened";
}

// Save gives 1 only when the lines are on the disk: a failed flush of the new file is a failed
// Save, and the list keeps its old bytes.
TEST(FileSweep, SaveReportsAFailedFlush) {
    small_list_scene scene;
    ASSERT_NE(scene.state.L, nullptr);
    for (bool existing : {true, false}) {
        if (existing) scene.folder.write(L"list.txt", old_bytes);
        fail_first_call_of("FlushFileBuffers", failure_mode::once);
        EXPECT_EQ(scene.save(), saved::none) << (existing ? "over a file" : "a new file");
        ASSERT_TRUE(stop_failing());
        EXPECT_EQ(bytes_of(scene.target), existing ? std::optional<std::string>(old_bytes) : std::nullopt);
        EXPECT_EQ(names_in(scene.folder.path()).size(), existing ? 1u : 0u) << "the new file is gone";
        DeleteFileW(scene.target.c_str());
    }
}

}  // namespace
}  // namespace file_sweep
