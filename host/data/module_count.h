// Objects and server locks alive in this library; DllCanUnloadNow answers S_OK at zero.
#pragma once
#include <windows.h>

namespace zq_data {

void lock_module();
void unlock_module();
LONG module_locks();

}  // namespace zq_data
