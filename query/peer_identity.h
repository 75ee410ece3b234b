// The peer identity from the host's peer-identity library, cached per selector.
#pragma once
#include <cstdint>
#include <map>
#include <string>

// Process-wide; a module-level object of the add-in.
extern std::map<int32_t, std::wstring> peer_id_cache;

// The identity text for selector, asked of zq_nodeident.dll at the selector's first lookup only.
// Every failure gives the empty text, which is cached like any other.
std::wstring get_peer_id(int32_t selector);
