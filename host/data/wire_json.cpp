#include "wire_json.h"
#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>

namespace zq_data {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Records nest far less deeply than this; the limit keeps a hostile answer off the stack, and a
// record nested deeper is not sent, since no peer would read it.
constexpr int max_depth = 64;

struct unencodable {};

// UTF-16 units to UTF-8; a lone surrogate cannot travel.
std::string utf8_of(const wchar_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint32_t>(units[i]);
        if (c > 0xFFFF) throw unencodable{};
        if (c >= 0xD800 && c <= 0xDBFF) {
            uint32_t low = i + 1 < count ? static_cast<uint32_t>(units[i + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF) throw unencodable{};
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            throw unencodable{};
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

ordered_json fields_json(const node& record, int depth);

ordered_json field_json(const std::string& name, const node& n, int depth) {
    ordered_json f = {{"name", name}, {"type", "empty"}, {"flags", n.flags}};
    switch (n.kind) {
    case node_kind::empty:
        break;
    case node_kind::bytes:
        f["type"] = "string";
        f["value"] = n.bytes;
        break;
    case node_kind::value: {
        const VARIANT& v = *n.value.get();
        switch (v.vt) {
        case VT_UI1: f["type"] = "u8"; f["value"] = v.bVal; break;
        case VT_UI2: f["type"] = "u16"; f["value"] = v.uiVal; break;
        case VT_UI4: f["type"] = "u32"; f["value"] = static_cast<uint32_t>(v.ulVal); break;
        case VT_UI8: f["type"] = "u64"; f["value"] = static_cast<uint64_t>(v.ullVal); break;
        case VT_BSTR:
            f["type"] = "wstring";
            f["value"] = utf8_of(v.bstrVal, SysStringLen(v.bstrVal));
            break;
        default:
            throw unencodable{};
        }
        break;
    }
    case node_kind::record:
        f["type"] = "record";
        f["fields"] = fields_json(n, depth + 1);
        break;
    case node_kind::array: {
        f["type"] = "array";
        f["element"] = {{"fields", fields_json(*n.element, depth + 1)}};
        ordered_json items = ordered_json::array();
        for (const auto& item : n.items) items.push_back({{"fields", fields_json(*item, depth + 1)}});
        f["items"] = std::move(items);
        break;
    }
    }
    return f;
}

ordered_json fields_json(const node& record, int depth) {
    if (depth > max_depth) throw unencodable{};
    ordered_json list = ordered_json::array();
    for (const auto& f : record.fields) list.push_back(field_json(f.name, *f.value, depth));
    return list;
}

// Reading: every check failing throws malformed, caught at the top.
struct malformed {};

void require(bool ok) {
    if (!ok) throw malformed{};
}

const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    require(it != object.end());
    return *it;
}

uint64_t unsigned_value(const json& value, uint64_t max) {
    require(value.is_number_unsigned());
    uint64_t n = value.get<uint64_t>();
    require(n <= max);
    return n;
}

// UTF-8 to UTF-16 units. The parser has already rejected invalid UTF-8; this checks again.
std::wstring utf16_of(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t lead = static_cast<unsigned char>(text[i]);
        size_t extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                     : lead >= 0xF0 && lead <= 0xF4 ? 3 : 4;
        require(extra < 4 && i + extra < text.size());
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            uint32_t next = static_cast<unsigned char>(text[i + k]);
            require((next & 0xC0) == 0x80);
            c = c << 6 | (next & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        require(c >= least[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

void read_fields(const json& holder, node& record, int depth);

void set_number(node& n, VARTYPE vt, uint64_t value) {
    n.kind = node_kind::value;
    VARIANT& v = *n.value.get();
    v.vt = vt;
    switch (vt) {
    case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(value); break;
    default: v.ullVal = value; break;
    }
}

void read_field(const json& f, node& n, int depth) {
    require(f.is_object());
    const json& type = member(f, "type");
    require(type.is_string());
    if (auto flags = f.find("flags"); flags != f.end())
        n.flags = static_cast<ULONG>(unsigned_value(*flags, std::numeric_limits<ULONG>::max()));
    const std::string& t = type.get_ref<const std::string&>();
    if (t == "u8") {
        set_number(n, VT_UI1, unsigned_value(member(f, "value"), 0xFF));
    } else if (t == "u16") {
        set_number(n, VT_UI2, unsigned_value(member(f, "value"), 0xFFFF));
    } else if (t == "u32") {
        set_number(n, VT_UI4, unsigned_value(member(f, "value"), 0xFFFFFFFF));
    } else if (t == "u64") {
        set_number(n, VT_UI8, unsigned_value(member(f, "value"), std::numeric_limits<uint64_t>::max()));
    } else if (t == "string") {
        const json& value = member(f, "value");
        require(value.is_string());
        n.kind = node_kind::bytes;
        n.bytes = value.get<std::string>();
    } else if (t == "wstring") {
        const json& value = member(f, "value");
        require(value.is_string());
        std::wstring text = utf16_of(value.get_ref<const std::string&>());
        BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!s) throw std::bad_alloc();
        n.kind = node_kind::value;
        n.value->vt = VT_BSTR;
        n.value->bstrVal = s;
    } else if (t == "record") {
        n.kind = node_kind::record;
        read_fields(f, n, depth + 1);
    } else if (t == "array") {
        n.kind = node_kind::array;
        n.element = std::make_shared<node>();
        n.element->kind = node_kind::record;
        read_fields(member(f, "element"), *n.element, depth + 1);
        const json& items = member(f, "items");
        require(items.is_array());
        for (const json& item : items) {
            auto record = std::make_shared<node>();
            record->kind = node_kind::record;
            read_fields(item, *record, depth + 1);
            n.items.push_back(std::move(record));
        }
    } else {
        require(t == "empty");
    }
}

// The "fields" of holder into record; a name given twice fills the field of its first place.
void read_fields(const json& holder, node& record, int depth) {
    require(depth <= max_depth);
    require(holder.is_object());
    const json& fields = member(holder, "fields");
    require(fields.is_array());
    for (const json& f : fields) {
        require(f.is_object());
        const json& name = member(f, "name");
        require(name.is_string());
        node one;
        one.kind = node_kind::record;
        one.fields.push_back({name.get<std::string>(), std::make_shared<node>()});
        read_field(f, *one.fields.back().value, depth);
        record.fill_record(one);
    }
}

}  // namespace

HRESULT encode_record(const node& record, std::string& text) {
    if (record.kind != node_kind::record && record.kind != node_kind::empty) return E_UNEXPECTED;
    try {
        ordered_json root = {{"mode", record.mode}, {"flags", record.flags}, {"fields", fields_json(record, 0)}};
        text = root.dump();  // strict: a string that is not UTF-8 throws
    } catch (const unencodable&) {
        return E_INVALIDARG;
    } catch (const json::type_error&) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT decode_record(const char* text, size_t length, decoded_root& out) {
    json root = json::parse(text, text + length, nullptr, false);
    if (root.is_discarded()) return E_INVALIDARG;
    try {
        out.record.kind = node_kind::record;
        read_fields(root, out.record, 0);
        if (auto mode = root.find("mode"); mode != root.end())
            out.mode = static_cast<BYTE>(unsigned_value(*mode, 0xFF));
        if (auto flags = root.find("flags"); flags != root.end())
            out.flags = static_cast<ULONG>(unsigned_value(*flags, std::numeric_limits<ULONG>::max()));
    } catch (const malformed&) {
        return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace zq_data
