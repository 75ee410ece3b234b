#pragma once
#include <nlohmann/json.hpp>
#include <string>

// The records' JSON form: a root {"mode", "flags", "fields"}, each field
// {"name", "type", "flags", payload}. Keys are kept in the order they are written.
using wire_json = nlohmann::ordered_json;

enum class wire_type { u8, u16, u32, u64, string, wstring, record, array };

const char* wire_type_name(wire_type type);
