// The `host` table that the host gives its scripts: message pumping and add-in controls.
#pragma once
#include <functional>
#include "host/runtime/runtime_api.h"

struct host_controls {
    std::function<long()> initialize_addin;  // calls IHostAddin::Initialize again; its HRESULT
    const char* addin_source = "none";
};

void open_host_library(lua_State* L, host_controls* controls);
