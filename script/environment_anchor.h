// What ties a script environment to the module. An environment that holds the script object can
// call into the module at any time, so it holds a lock on the module from the first registration
// until it closes; closing takes the callbacks it registered with it. The tie is an anchor in the
// environment's registry, a userdata whose __gc metamethod lua_close runs.
#pragma once
#include "host/runtime/runtime_api.h"

namespace script {

// Anchors L's environment unless it is anchored already. False when the anchor cannot be made
// (out of script memory) or the environment is closing: then the module holds no lock for it.
bool anchor_environment(lua_State* L);

// Whether L's environment is anchored and has not begun to close.
bool environment_is_open(lua_State* L);

}  // namespace script
