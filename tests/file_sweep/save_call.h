// Save as the sweeps call it: the export's own function in a Lua state of the test's, with a list
// of lines whose bytes in the file are known.
#pragma once
#include <string>
#include <vector>
#include "host/runtime/runtime_api.h"
#include "ui/text_export.h"

namespace file_sweep {

struct lua_state {
    lua_State* L = luaL_newstate();
    ~lua_state() { lua_close(L); }
};

// Lines "\xe8\xa1\x8c N: ..." (the first character Chinese) of `width` letters after the number:
// the export converts and writes them in chunks of 256 KiB, so a large list takes several writes.
struct list {
    std::vector<std::string> lines;
    std::string bytes;  // in code page 936, CR LF after each line
};

inline list make_list(int count, size_t width = 150) {
    list l;
    for (int i = 1; i <= count; ++i) {
        const std::string tail =
            " " + std::to_string(i) + ": " + std::string(width, static_cast<char>('a' + i % 26));
        l.lines.push_back("\xe8\xa1\x8c" + tail);
        l.bytes += "\xd0\xd0" + tail + "\r\n";
    }
    return l;
}

// Save(path, lines) in state L with the lines as a table at index `table`: 1 or no result.
enum class saved { one, none, other };

inline saved call_save(lua_State* L, int table, const std::string& path) {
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

inline void push_lines(lua_State* L, const std::vector<std::string>& lines) {
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].data(), lines[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// The list a file holds before each Save: about 50 KB, in one chunk.
inline const std::string& old_list() {
    static const std::string bytes = [] {
        std::string b;
        for (int i = 0; i < 2000; ++i) b += "the old list, line " + std::to_string(i) + "\r\n";
        return b;
    }();
    return bytes;
}

inline bool is_new_file_name(const std::wstring& name) { return name.rfind(L"~hollet-save-", 0) == 0; }

}  // namespace file_sweep
