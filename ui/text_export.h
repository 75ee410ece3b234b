// The work behind the script method Save: arguments 2 (path) and 3 (lines) of L.
#pragma once
#include "host/runtime/runtime_api.h"

namespace ui {

// Returns the number of results pushed: 1 (the integer 1) or 0 when the file cannot be opened.
int save_text_list(lua_State* L);

}  // namespace ui
