// The kernel semaphores that the C++ runtime linked into this module makes for its own locks.
#pragma once

// Closes every one of them the runtime left open. Only once the C runtime's teardown has run at an
// unload (the entry point calls it after the detach): no code of the module runs after that.
void close_runtime_semaphores();
