#include "allocation_failures.h"
#include "zqlrt_host.h"

// With a count: arms the failure and returns nothing. With nil: disarms it and returns whether an
// allocation was refused since the arming, and how many allocations were asked for meanwhile.
// Neither answer allocates, so a disarming call cannot itself run out of memory.
int host_fail_allocations_after(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        long counted = 0;
        const int failed = ZQLRT_AllocationFailed(&counted);
        ZQLRT_FailAllocationsAfter(0);
        lua_pushboolean(L, failed);
        lua_pushinteger(L, counted);
        return 2;
    }
    const lua_Integer n = luaL_checkinteger(L, 1);
    luaL_argcheck(L, n >= 1, 1, "a count of 1 or more expected");
    ZQLRT_FailAllocationsAfter(static_cast<long>(n));
    return 0;
}
