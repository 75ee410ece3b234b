// Failing file calls in Save: the target holds its old bytes (or is still absent) and the result
// is nil, or it holds exactly the new lines and the result is 1; either way no other file is left
// in its folder.
#include <windows.h>
#include <optional>
#include <string>
#include <vector>
#include "com/unique_handle.h"
#include "file_sweep.h"
#include "host/runtime/runtime_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/scratch_folder.h"
#include "ui/text_export.h"

namespace file_sweep {
namespace {

struct lua_state {
    lua_State* L = luaL_newstate();
    ~lua_state() { lua_close(L); }
};

// Lines "\xe8\xa1\x8c N: ..." (the first character Chinese): the export converts and writes them
// in chunks of 256 KiB, so a large list takes several writes.
struct list {
    std::vector<std::string> lines;
    std::string bytes;  // in code page 936, CR LF after each line
};

list make_list(int count) {
    list l;
    for (int i = 1; i <= count; ++i) {
        const std::string tail =
            " " + std::to_string(i) + ": " + std::string(150, static_cast<char>('a' + i % 26));
        l.lines.push_back("\xe8\xa1\x8c" + tail);
        l.bytes += "\xd0\xd0" + tail + "\r\n";
    }
    return l;
}

// Save(path, lines) in state L with the lines as a table at index `table`: 1 or no result.
enum class saved { one, none, other };

saved call_save(lua_State* L, int table, const std::string& path) {
    lua_settop(L, table);
    lua_pushcfunction(L, ui::save_text_list);
    lua_pushboolean(L, 1);  // the script object's place
    lua_pushstring(L, path.c_str());
    lua_pushvalue(L, table);
    const int status = lua_pcall(L, 3, LUA_MULTRET, 0);
    const int results = lua_gettop(L) - table;
    saved s = saved::other;
    if (status == 0 && results == 0) s = saved::none;
    if (status == 0 && results == 1 && lua_isnumber(L, -1) && lua_tointeger(L, -1) == 1) s = saved::one;
    lua_settop(L, table);
    return s;
}

void push_lines(lua_State* L, const std::vector<std::string>& lines) {
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].data(), lines[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

const std::string old_bytes = [] {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "the old list, line " + std::to_string(i) + "\r\n";
    return bytes;
}();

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
                        if (mode == failure_mode::from_then_on && name.rfind(L"~hollet-save-", 0) == 0)
                            continue;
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

// Should the system take the old file away and then fail to move the new one in, the new lines
// take its place; and if even that fails, they stay in the new file, the only copy left.
TEST(FileSweep, SaveWhenTheReplacementLosesTheOldFile) {
    lua_state state;
    lua_State* L = state.L;
    ASSERT_NE(L, nullptr);
    const list l = make_list(3);
    push_lines(L, l.lines);
    const int table = lua_gettop(L);
    scratch_folder folder(L"hollet-save");
    const std::wstring target = folder.prefix() + L"list.txt";

    refused_replace_removes_target(true);
    folder.write(L"list.txt", old_bytes);
    fail_first_call_of("ReplaceFileW", failure_mode::once);
    const saved moved_in = call_save(L, table, utf8(target));
    ASSERT_TRUE(stop_failing());
    EXPECT_EQ(moved_in, saved::one);
    EXPECT_EQ(bytes_of(target), l.bytes);
    EXPECT_EQ(names_in(folder.path()).size(), 1u);

    folder.write(L"list.txt", old_bytes);
    fail_first_call_of("ReplaceFileW", failure_mode::from_then_on);
    const saved left = call_save(L, table, utf8(target));
    ASSERT_TRUE(stop_failing());
    refused_replace_removes_target(false);
    EXPECT_EQ(left, saved::none);
    EXPECT_FALSE(bytes_of(target)) << "the system took the old file away";
    const std::vector<std::wstring> names = names_in(folder.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(bytes_of(folder.prefix() + names[0]), l.bytes) << "the lines are kept in the new file";
}

}  // namespace
}  // namespace file_sweep
