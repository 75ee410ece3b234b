// Each method checks its object, reads its arguments (all checks come first: they may leave by
// longjmp), then hands over to the work of its own folder. No C++ exception reaches the runtime,
// and nothing that may raise one of the runtime's errors runs while a C++ object is alive, except
// inside a protected call.
#include "bindings.h"
#include <string>
#include <vector>
#include "arguments.h"
#include "content/script_methods.h"
#include "environment_anchor.h"
#include "query/tool_object.h"
#include "ui/file_dialog.h"
#include "ui/text_export.h"

namespace script {

int calc_file_cid(lua_State* L) {
    CToolObject* tool = check_object(L);
    if (!tool) return 0;
    const char* path = check_string(L, 2);
    // The text is pushed once the string that held it is gone: the push may raise.
    char text[41] = {};
    try {
        std::string cid_text;
        if (!content::calc_file_cid(*tool, path, cid_text)) return 0;
        cid_text.copy(text, sizeof text - 1);
    } catch (...) {
        return 0;
    }
    lua_pushstring(L, text);
    return 1;
}

int start_query_url(lua_State* L) {
    CToolObject* tool = check_object(L);
    if (!tool) return 0;
    int32_t cookie = 0;
    // An environment that is closing would never hear the answer: its callbacks are gone.
    try {
        if (environment_is_open(L)) cookie = tool->start_query_url(L, 2);
    } catch (...) {
        cookie = 0;
    }
    lua_pushinteger(L, cookie);
    return 1;
}

int cancel(lua_State* L) {
    CToolObject* tool = check_object(L);
    if (!tool) return 0;
    int32_t cookie = 0;
    if (!check_cookie(L, 2, &cookie)) return 0;
    try {
        tool->cancel(cookie);
    } catch (...) {
    }
    return 0;
}

namespace {

// Protected: the table of the paths (a std::vector<std::string> at light userdata 1).
int push_path_table(lua_State* L) {
    const auto& paths = *static_cast<const std::vector<std::string>*>(lua_touserdata(L, 1));
    lua_createtable(L, 0, 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        lua_pushstring(L, paths[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

}  // namespace

// The table is built in a protected call: a memory error of the runtime cannot leave this frame
// past the list of paths.
int FileDialog(lua_State* L) {
    if (!check_object(L)) return 0;
    const bool open = read_boolean(L, 2);
    const char* filter = check_string(L, 3);
    const char* default_extension = optional_string(L, 4);
    const char* initial_name = optional_string(L, 5);
    const int base = lua_gettop(L);
    lua_pushcfunction(L, push_path_table);
    bool pushed = false;
    try {
        std::vector<std::string> paths;
        if (ui::show_file_dialog(open, filter, default_extension, initial_name, paths)) {
            lua_pushlightuserdata(L, &paths);
            pushed = lua_pcall(L, 1, 1, 0) == 0;
        }
    } catch (...) {
        pushed = false;
    }
    if (!pushed) {
        lua_settop(L, base);
        return 0;
    }
    return 1;
}

int Save(lua_State* L) {
    if (!check_object(L)) return 0;
    return ui::save_text_list(L);
}

int GetFileSize(lua_State* L) {
    if (!check_object(L)) return 0;
    const char* path = check_string(L, 2);
    lua_Number size = -1;
    try {
        size = static_cast<lua_Number>(content::file_size_for_script(path));
    } catch (...) {
        size = -1;
    }
    lua_pushnumber(L, size);
    return 1;
}

}  // namespace script
