// The records' JSON form on the wire between the client module and the query server:
//   root  = {"mode": M, "flags": F, "fields": [field, ...]}
//   field = {"name": "...", "type": "u8"|"u16"|"u32"|"u64"|"string"|"wstring"|"record"|"array"|"empty",
//            "flags": N, ...payload}
// with payload "value" for numbers and strings, "fields" for a record, and "element" (a record)
// plus "items" (records) for an array.
#pragma once
#include <optional>
#include <string>
#include "node.h"

namespace zq_data {

// The JSON text of a record (or an empty node, as a record without fields). E_INVALIDARG when a
// value cannot travel: a byte string or name that is not UTF-8, a wide string with a lone
// surrogate, a VARIANT type of no wire type, records nested more than 64 deep (which decoding
// refuses likewise). E_UNEXPECTED when the node is no record.
HRESULT encode_record(const node& record, std::string& text);

struct decoded_root {
    node record;               // kind record, with the fields in the text's order
    std::optional<BYTE> mode;  // when the text gives them
    std::optional<ULONG> flags;
};

// Reads a root record; E_INVALIDARG when the text is not one (then out is unusable).
HRESULT decode_record(const char* text, size_t length, decoded_root& out);

}  // namespace zq_data
