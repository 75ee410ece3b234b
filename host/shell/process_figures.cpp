#include "process_figures.h"
#include <windows.h>
#include <psapi.h>

namespace {

void set_number(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// host.process_figures() -> {working_set = BYTES, private_bytes = BYTES, handles = N}, or nil and
// a message when the system does not answer.
int host_process_figures(lua_State* L) {
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    DWORD handles = 0;
    HANDLE self = GetCurrentProcess();
    if (!GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory) ||
        !GetProcessHandleCount(self, &handles)) {
        lua_pushnil(L);
        lua_pushfstring(L, "process figures unavailable (error %d)", static_cast<int>(GetLastError()));
        return 2;
    }
    lua_createtable(L, 0, 3);
    set_number(L, "working_set", static_cast<lua_Number>(memory.WorkingSetSize));
    set_number(L, "private_bytes", static_cast<lua_Number>(memory.PrivateUsage));
    set_number(L, "handles", static_cast<lua_Number>(handles));
    return 1;
}

}  // namespace

void open_process_figures(lua_State* L) {
    lua_getglobal(L, "host");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, host_process_figures);
    lua_setfield(L, -2, "process_figures");
    lua_pop(L, 1);
}
