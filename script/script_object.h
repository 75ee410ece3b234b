// The script object "Velquin.Addin.Hollet": its registration and the object behind it.
#pragma once
#include "host/runtime/runtime_api.h"

class CToolObject;

// Registers the script object in env; 1 when the registration call was made, 0 for a null env or
// one that could not be tied to the module (see environment_anchor.h).
int RegisterScriptObject(void* env);

// The single CToolObject, built on the first call; null if building it failed (tried again next time).
void* GetToolObject(void* context);

namespace script {

// The CToolObject if it is built, otherwise null.
CToolObject* built_tool_object();

// Tears the CToolObject down, when it is built. Runs when the module may unload (its last lock
// is gone, or DllCanUnloadNow is about to say so), never under the loader lock; a later
// GetToolObject builds it again.
void release_tool_object();

}  // namespace script
