// Checks written in Lua, run in a host program's own script environment.
#pragma once
#include <string>
#include "zqlrt_host.h"

namespace script_checks {

// Told what went wrong; the host programs end the process there.
using failure = void (*)(const std::string& what);

// Runs chunk in L; one that does not load or raises an error goes to fail with its message.
inline void run(lua_State* L, const std::string& chunk, failure fail) {
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        fail(std::string("script: ") + (message ? message : "(no message)"));
    }
}

// Whether the Lua expression condition is true in L.
inline bool holds(lua_State* L, const std::string& condition, failure fail) {
    run(L, "held = (" + condition + ") and true or false", fail);
    lua_getglobal(L, "held");
    const bool held = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return held;
}

}  // namespace script_checks
