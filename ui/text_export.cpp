// Save(path, lines): the lines are checked before the file is touched, so a bad argument never
// costs the file its old content, and they replace the file in one step once all are written, so
// a failure never does either. Writing runs as a protected call: a memory error of the runtime
// while reading a line cannot leave this frame past the open file.
#include "text_export.h"
#include <cstring>
#include <string>
#include "content/text_conversions.h"
#include "cp936_text_file.h"

namespace ui {
namespace {

constexpr int lines_argument = 3;

// Raises the standard argument error for the first element that is neither text nor a number.
void check_lines(lua_State* L, int count) {
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, lines_argument, i);
        const int type = lua_type(L, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) {
            luaL_argerror(
                L, lines_argument,
                lua_pushfstring(L, "string expected at index %d, got %s", i, lua_typename(L, type)));
        }
        lua_pop(L, 1);
    }
}

struct write_job {
    cp936_text_file* file;
    int count;
};

// Protected: the lines table at 1, the job at 2.
int write_lines(lua_State* L) {
    auto* job = static_cast<write_job*>(lua_touserdata(L, 2));
    for (int i = 1; i <= job->count; ++i) {
        lua_rawgeti(L, 1, i);
        size_t length = 0;
        if (const char* text = lua_tolstring(L, -1, &length)) job->file->add_line(text, length);
        lua_pop(L, 1);
    }
    return 0;
}

}  // namespace

int save_text_list(lua_State* L) {
    const char* path = luaL_checklstring(L, 2, nullptr);
    luaL_checktype(L, lines_argument, LUA_TTABLE);
    const int count = static_cast<int>(lua_objlen(L, lines_argument));
    check_lines(L, count);

    // Everything that may raise is pushed before the file's owner exists.
    const int base = lua_gettop(L);
    lua_pushcfunction(L, write_lines);
    lua_pushvalue(L, lines_argument);
    bool saved = false;
    try {
        std::wstring wide_path;
        // A path that is not UTF-8 names no file; converted leniently it would name another.
        const bool named = content::utf8_path_to_utf16(path, std::strlen(path), wide_path);
        cp936_text_file file;
        if (named && file.open(wide_path)) {
            write_job job{&file, count};
            lua_pushlightuserdata(L, &job);
            // Lines that could not all be read never take the file's place.
            const bool read = lua_pcall(L, 2, 0, 0) == 0;
            saved = read && file.close();
        }
    } catch (...) {
        saved = false;
    }
    lua_settop(L, base);
    if (!saved) return 0;
    lua_pushinteger(L, 1);
    return 1;
}

}  // namespace ui
