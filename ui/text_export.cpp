#include "text_export.h"
#include "script/arguments.h"

namespace ui {

int save_text_list(lua_State* L) {
    script::check_string(L, 2);
    return 0;
}

}  // namespace ui
