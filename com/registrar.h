// Registrar scripts: the `HKCR { NoRemove X { ForceRemove '{...}' = s '...' { val N = s '...' } } }`
// grammar, with %NAME% replacements, applied to or removed from the registry.
#pragma once
#include <windows.h>
#include <string>
#include "registrar_script.h"

namespace com {

enum class registrar_mode { register_keys, remove_keys };

// Replaces every %NAME% in script with its value; %% stands for one %. An unknown name is an error
// (DISP_E_EXCEPTION).
HRESULT expand_replacements(const std::wstring& script, const replacements& values, std::wstring& out);

// Runs an already expanded script. A malformed script fails (DISP_E_EXCEPTION) before anything is
// written; otherwise stops at the first failing registry call and returns it.
HRESULT run_registrar_script(const std::wstring& script, registrar_mode mode);

// Loads the "REGISTRY" resource id of module (ANSI text), expands and runs it.
HRESULT run_registry_resource(HINSTANCE module, UINT id, const replacements& values, registrar_mode mode);

}  // namespace com
