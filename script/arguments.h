// Reading script arguments by the add-in's conventions.
//
// The check_ functions raise the runtime's standard argument errors, which leave the calling
// C++ frame by longjmp: a binding calls them before any object with a destructor is alive.
#pragma once
#include <cmath>
#include <cstdint>
#include "host/runtime/runtime_api.h"
#include "script_object.h"

namespace script {

inline constexpr const char* class_name = "Velquin.Addin.Hollet.Class";
inline constexpr const char* global_name = "Velquin.Addin.Hollet";

// Argument 1: the script object; null when the check yields no block, the block holds none, or
// the object it names has been torn down since (a finalizer running as the environment closes).
inline CToolObject* check_object(lua_State* L) {
    void* block = luaL_checkudata(L, 1, class_name);
    CToolObject* held = block ? *static_cast<CToolObject**>(block) : nullptr;
    return held && held == built_tool_object() ? held : nullptr;
}

// A required text; a number is accepted and converted. The text ends at its first NUL.
inline const char* check_string(lua_State* L, int n) { return luaL_checklstring(L, n, nullptr); }

// An optional text: given only when the argument is a string; anything else counts as absent.
inline const char* optional_string(lua_State* L, int n) {
    return lua_type(L, n) == LUA_TSTRING ? luaL_checklstring(L, n, nullptr) : nullptr;
}

// nil, false and a missing argument are false; every other value is true.
inline bool read_boolean(lua_State* L, int n) { return lua_toboolean(L, n) != 0; }

// A request cookie: a number (numeric text is converted) that is an integer of 32 bits, in *cookie.
// Any other number names no cookie: false. Lua's own conversion to an integer would round it and
// keep its low 32 bits, naming some live query. Anything else raises the standard argument error.
inline bool check_cookie(lua_State* L, int n, int32_t* cookie) {
    const lua_Number value = luaL_checknumber(L, n);
    if (!(value >= INT32_MIN && value <= INT32_MAX) || value != std::floor(value)) return false;
    *cookie = static_cast<int32_t>(value);
    return true;
}

}  // namespace script
