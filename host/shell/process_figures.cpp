#include "process_figures.h"
#include <windows.h>
#include <psapi.h>

namespace {

// Committed private memory, summed over the address space; used where the system leaves
// PrivateUsage at 0 (Wine does).
SIZE_T committed_private_bytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return total;
}

// Open kernel handles, found by asking about each handle value in turn; used where
// GetProcessHandleCount answers 0 (Wine does). Handle values are handed out from the lowest free
// slot, so a long run of free values means the table has ended.
DWORD probed_handle_count() {
    constexpr ULONG_PTR free_run_limit = 4096;
    DWORD count = 0;
    ULONG_PTR free_run = 0;
    for (ULONG_PTR value = 4; free_run < free_run_limit; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            free_run = 0;
        } else {
            ++free_run;
        }
    }
    return count;
}

void set_number(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

}  // namespace

// host.process_figures() -> {working_set = BYTES, private_bytes = BYTES, handles = N,
// private_bytes_source = ..., handles_source = ...}, or nil and a message when the system does
// not answer.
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
    const bool private_counted = memory.PrivateUsage != 0;
    const bool handles_counted = handles != 0;
    lua_createtable(L, 0, 5);
    set_number(L, "working_set", static_cast<lua_Number>(memory.WorkingSetSize));
    set_number(L, "private_bytes",
               static_cast<lua_Number>(private_counted ? memory.PrivateUsage : committed_private_bytes()));
    set_number(L, "handles", static_cast<lua_Number>(handles_counted ? handles : probed_handle_count()));
    // Where each figure came from: "system", or "walk"/"probe" when the system gave none.
    lua_pushstring(L, private_counted ? "system" : "walk");
    lua_setfield(L, -2, "private_bytes_source");
    lua_pushstring(L, handles_counted ? "system" : "probe");
    lua_setfield(L, -2, "handles_source");
    return 1;
}
