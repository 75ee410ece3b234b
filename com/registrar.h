// Registrar scripts: the `HKCR { NoRemove X { ForceRemove '{...}' = s '...' { val N = s '...' } } }`
// grammar, with %NAME% replacements, applied to or removed from the registry.
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

namespace com {

using replacements = std::vector<std::pair<std::wstring, std::wstring>>;

enum class registrar_mode { register_keys, remove_keys };

// Replaces every %NAME% in script with its value; %% stands for one %. An unknown name is an error.
HRESULT expand_replacements(const std::wstring& script, const replacements& values, std::wstring& out);

// Runs an already expanded script. Stops at the first failure and returns it.
HRESULT run_registrar_script(const std::wstring& script, registrar_mode mode);

// Loads the "REGISTRY" resource id of module (ANSI text), expands and runs it.
HRESULT run_registry_resource(HINSTANCE module, UINT id, const replacements& values, registrar_mode mode);

}  // namespace com
