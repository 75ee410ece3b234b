// The script object "Velquin.Addin.Hollet": its registration and the object behind it.
#pragma once
#include "host/runtime/runtime_api.h"

// Registers the script object in env; 1 when the registration call was made, 0 for a null env.
int RegisterScriptObject(void* env);

// The single CToolObject, built on the first call; null if building it failed (tried again next time).
void* GetToolObject(void* context);
