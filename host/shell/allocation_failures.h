// host.fail_allocations_after(n): the script environment's allocator refuses the n-th allocation
// from the call on; host.fail_allocations_after(nil) disarms it again.
#pragma once
#include "host/runtime/runtime_api.h"

int host_fail_allocations_after(lua_State* L);
