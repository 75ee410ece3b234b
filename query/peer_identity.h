// The peer identity from the host's peer-identity library, cached per selector.
#pragma once
#include <cstdint>
#include <map>
#include <string>

// Process-wide; a module-level object of the add-in.
extern std::map<int32_t, std::wstring> peer_id_cache;
