// host.process_figures(): the host process's own memory and handle figures, for long runs.
#pragma once
#include "host/runtime/runtime_api.h"

int host_process_figures(lua_State* L);
