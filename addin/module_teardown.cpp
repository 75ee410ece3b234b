/*
 * Drops the tool object first, then the type information slots.
 */
#include "module_teardown.h"
#include "com/type_info_slot.h"
#include "script/script_object.h"

void release_module_references() {
    script::release_tool_object();
    com::release_type_info_slots();
}
