// What the module lets go of before it may unload.
#pragma once

// Runs when the module's last lock goes and when DllCanUnloadNow is about to answer S_OK, never
// under the loader lock: the object behind the script object (which disconnects from the host's
// libraries and frees them), then every type information the module keeps. What it releases is
// made again on use when the module stays loaded.
void release_module_references();
