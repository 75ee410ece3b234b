#include "environment_anchor.h"
#include "com/module.h"
#include "query/lua_event.h"
#include "query/tool_object.h"
#include "script_object.h"

namespace script {
namespace {

// The anchor's key in the registry: an address of the module's, which no script can make.
const char anchor_key = 0;

struct anchor {
    bool holds_lock;  // set once the anchor is in the registry with its metatable
    bool closing;     // set when the environment closes
};

// The anchor of L's environment, or null; leaves the stack as it was.
anchor* find_anchor(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&anchor_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* found = static_cast<anchor*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return found;
}

// The anchor's __gc, run as the environment closes: its callbacks go without a call into it, then
// its lock on the module. The last lock to go tears the CToolObject down (the module's idle
// handler).
int environment_closing(lua_State* L) {
    auto* closing = static_cast<anchor*>(lua_touserdata(L, 1));
    if (!closing || !closing->holds_lock || closing->closing) return 0;
    closing->closing = true;
    if (CToolObject* tool = built_tool_object()) tool->forget_environment(script_environment_of(L));
    com::this_module().unlock();
    return 0;
}

// Protected. Every step that may run out of memory comes before the metatable is set, which
// allocates nothing: an anchor that is not in the registry never gets a __gc that points into a
// module it does not hold.
int make_anchor(lua_State* L) {
    anchor* made = find_anchor(L);
    if (!made) {
        lua_pushlightuserdata(L, const_cast<char*>(&anchor_key));
        made = static_cast<anchor*>(lua_newuserdata(L, sizeof(anchor)));
        *made = anchor{false, false};
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    if (made->holds_lock) return 0;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, environment_closing);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, const_cast<char*>(&anchor_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    com::this_module().lock();
    made->holds_lock = true;
    return 0;
}

}  // namespace

bool anchor_environment(lua_State* L) {
    const int top = lua_gettop(L);
    const bool made = lua_cpcall(L, make_anchor, nullptr) == 0;
    lua_settop(L, top);
    return made && environment_is_open(L);
}

bool environment_is_open(lua_State* L) {
    const anchor* found = find_anchor(L);
    return found && found->holds_lock && !found->closing;
}

}  // namespace script
