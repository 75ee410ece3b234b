// The work behind the script method Save: arguments 2 (path) and 3 (lines) of L.
#pragma once
#include "host/runtime/runtime_api.h"

namespace ui {

// Returns the number of results pushed: 1 (the integer 1) when the file holds exactly the lines,
// or 0 when it could not be written; it then holds what it held before (or is still absent).
int save_text_list(lua_State* L);

}  // namespace ui
