/*
 * Gives each wire type the one spelling that requests are checked against and answers are written
 * with; a value outside the enum gives "?".
 */
#include "queryd/wire_format.h"

const char* wire_type_name(wire_type type) {
    switch (type) {
        case wire_type::u8: return "u8";
        case wire_type::u16: return "u16";
        case wire_type::u32: return "u32";
        case wire_type::u64: return "u64";
        case wire_type::string: return "string";
        case wire_type::wstring: return "wstring";
        case wire_type::record: return "record";
        case wire_type::array: return "array";
    }
    return "?";
}
