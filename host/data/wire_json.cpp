/*
 * Converts a record tree to compact JSON and back. Writing walks the nodes recursively and appends
 * to one string; reading first parses the text into a tape of tokens, then walks token indexes and
 * builds nodes. Both directions report bad data by throwing a private type from any depth, which
 * encode_record and decode_record turn into E_INVALIDARG, while std::bad_alloc passes on to their
 * caller. No lock is taken here: node_object::EncodeJson holds data_lock() around the encoding,
 * and decoding fills a tree of its own.
 */
#include "wire_json.h"
#include <cstdint>
#include <limits>
#include <new>
#include "wire_json_tape.h"

namespace zq_data {
namespace {

// Records nest far less deeply than this; the limit keeps a hostile answer off the stack, and a
// record nested deeper is not sent, since no peer would read it.
constexpr int max_depth = 64;

// Thrown by the writer wherever a value has no wire form. The half-written text is lost with
// encode_record's local string.
struct unencodable {};

// UTF-16 units to UTF-8; a lone surrogate cannot travel.
std::string utf8_of(const wchar_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint32_t>(units[i]);
        // Cannot happen where wchar_t has 16 bits; where it is wider, a unit beyond 16 bits is
        // refused.
        if (c > 0xFFFF) throw unencodable{};
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate in last place gets 0 here, which fails the range test below just as
            // a wrong partner does.
            uint32_t low = i + 1 < count ? static_cast<uint32_t>(units[i + 1]) : 0;
            if (low < 0xDC00 || low > 0xDFFF) throw unencodable{};
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // A low surrogate met here has no high one before it, since a valid pair is consumed
            // whole above.
            throw unencodable{};
        }
        wire_json_tape::append_utf8(out, c);
    }
    return out;
}

// The JSON text of a record written straight out, as a JSON library writes it compactly: keys in
// this order, strings of UTF-8 with only quotes, backslashes and control characters escaped.
class record_writer {
public:
    explicit record_writer(std::string& out) : out_(out) {}

    // The root has no name or type, and its kind is not looked at: an empty node has no fields and
    // comes out as {"mode":0,"flags":0,"fields":[]}.
    void root(const node& record) {
        out_ += "{\"mode\":";
        number(record.mode);
        out_ += ",\"flags\":";
        number(record.flags);
        out_ += ",\"fields\":";
        fields(record, 0);
        out_ += '}';
    }

private:
    void fields(const node& record, int depth) {
        // The root's list is depth 0 and each record or array inside adds one, so a list at depth
        // 64 is still written and one at 65 is refused. The reader applies the same limit.
        if (depth > max_depth) throw unencodable{};
        out_ += '[';
        bool first = true;
        for (const auto& f : record.fields) {
            if (!first) out_ += ',';
            first = false;
            field(f.name, *f.value, depth);
        }
        out_ += ']';
    }

    // Works in two passes over the kind: the first picks the type name and refuses VARIANT types
    // without one, the second writes the payload that belongs to that type.
    void field(const std::string& name, const node& n, int depth) {
        out_ += "{\"name\":";
        text(name);
        const char* type = "empty";
        const VARIANT* v = nullptr;
        switch (n.kind) {
            case node_kind::empty: break;
            case node_kind::bytes: type = "string"; break;
            case node_kind::record: type = "record"; break;
            case node_kind::array: type = "array"; break;
            case node_kind::value:
                v = n.value.get();
                switch (v->vt) {
                    case VT_UI1: type = "u8"; break;
                    case VT_UI2: type = "u16"; break;
                    case VT_UI4: type = "u32"; break;
                    case VT_UI8: type = "u64"; break;
                    case VT_BSTR: type = "wstring"; break;
                    // PutValue stores a VARIANT of any type it can copy, so a VT_I4 or VT_BOOL is
                    // refused only here.
                    default: throw unencodable{};
                }
                break;
        }
        out_ += ",\"type\":\"";
        out_ += type;
        out_ += "\",\"flags\":";
        number(n.flags);
        switch (n.kind) {
            case node_kind::empty: break;
            case node_kind::bytes:
                out_ += ",\"value\":";
                text(n.bytes);
                break;
            case node_kind::value:
                out_ += ",\"value\":";
                switch (v->vt) {
                    case VT_UI1: number(v->bVal); break;
                    case VT_UI2: number(v->uiVal); break;
                    case VT_UI4: number(static_cast<uint32_t>(v->ulVal)); break;
                    case VT_UI8: number(static_cast<uint64_t>(v->ullVal)); break;
                    // Only VT_BSTR is left, as the first switch threw for the rest. The stored
                    // length is used, so zeros inside the string are kept, and a null BSTR is
                    // written as "".
                    default: text(utf8_of(v->bstrVal, SysStringLen(v->bstrVal))); break;
                }
                break;
            case node_kind::record:
                out_ += ",\"fields\":";
                fields(n, depth + 1);
                break;
            case node_kind::array: {
                out_ += ",\"element\":{\"fields\":";
                // Needs element to be non-null in an array node; GetItemTemplate and the reader
                // both set it. It is written even when there are no items, and like them as its
                // fields alone, without name, type or flags.
                fields(*n.element, depth + 1);
                out_ += "},\"items\":[";
                bool first = true;
                for (const auto& item : n.items) {
                    if (!first) out_ += ',';
                    first = false;
                    out_ += "{\"fields\":";
                    fields(*item, depth + 1);
                    out_ += '}';
                }
                out_ += ']';
                break;
            }
        }
        out_ += '}';
    }

    void number(uint64_t value) {
        // Enough for the largest 64-bit value, 18446744073709551615, which has 20 digits.
        char digits[20];
        size_t at = sizeof digits;
        // Digits come out lowest first, so the buffer fills from its end: 307 stores 7, 0, 3
        // backwards. The test comes after the body so that 0 still writes one digit.
        do {
            digits[--at] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        out_.append(digits + at, sizeof digits - at);
    }

    // Bytes that are not UTF-8 cannot travel.
    void text(const std::string& value) {
        static const char hex[] = "0123456789abcdef";
        out_ += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        const size_t size = value.size();
        for (size_t i = 0; i < size;) {
            const unsigned c = p[i];
            if (c >= 0x80) {
                // A multi-byte character is checked and copied whole, so i stays on a character
                // boundary.
                const size_t n = wire_json_tape::utf8_sequence_length(p + i, size - i);
                if (!n) throw unencodable{};
                out_.append(value, i, n);
                i += n;
                continue;
            }
            ++i;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    if (c < 0x20) {
                        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                        out_.append(escape, sizeof escape);
                    } else {
                        out_ += static_cast<char>(c);
                    }
            }
        }
        out_ += '"';
    }

    std::string& out_;
};

// Reading, from the text's tape: every check failing throws malformed, caught at the top.
struct malformed {};

// Keeps each check to one line; the throw unwinds all levels of recursion to decode_record.
void require(bool ok) {
    if (!ok) throw malformed{};
}

using wire_json_tape::kind;
using wire_json_tape::tape;

// Builds nodes from token indexes. The tape is held by reference and must outlive the reader, but
// the nodes copy their names and strings and keep nothing of it.
class record_reader {
public:
    explicit record_reader(const tape& json) : json_(json) {}

    // The "fields" of the object at holder into record; a name given twice fills the field of
    // its first place.
    void fields(uint32_t holder, node& record, int depth) {
        require(depth <= max_depth);
        // Checked before the lookup, because find pairs up whatever tokens follow: an array here
        // would have its elements taken as keys and values.
        require(json_.at(holder).type == kind::object);
        const uint32_t list = member(holder, "fields");
        require(json_.at(list).type == kind::array);
        record.fields.reserve(record.fields.size() + json_.at(list).count);
        // The first element follows the list's own token, and next jumps over a whole element.
        // With the list at 2 and one element {"name":"a"}, the object is 3, its key 4, its value
        // 5, and end is 6.
        for (uint32_t f = list + 1; f < json_.at(list).end; f = json_.next(f)) {
            require(json_.at(f).type == kind::object);
            const uint32_t name = member(f, "name");
            require(json_.at(name).type == kind::string);
            // The type is qualified because the member function field hides it here.
            zq_data::field one{std::string(json_.text(json_.at(name))), std::make_shared<node>()};
            field(f, *one.value, depth);
            // The field is merged only when fully read. For a = 1, b, a = 2 the record ends up
            // with a = 2, then b.
            record.fill_field(one);
        }
    }

    uint64_t unsigned_value(uint32_t index, uint64_t max) const {
        const wire_json_tape::token& t = json_.at(index);
        // Takes plain non-negative integers only: 1.0 and 1e2 are float tokens, -0 is a signed
        // one, and an integer beyond 64 bits was read as a float, so all of them are refused.
        require(t.type == kind::unsigned_number && t.number <= max);
        return t.number;
    }

    // Returns the index of the value token, the last one if the key is repeated; a missing key
    // makes the whole text malformed.
    uint32_t member(uint32_t object, const char* key) const {
        const uint32_t found = json_.find(object, key);
        require(found != wire_json_tape::none);
        return found;
    }

private:
    // Fills a new, empty node from the object at f. Members it does not ask for are ignored.
    void field(uint32_t f, node& n, int depth) {
        const uint32_t type = member(f, "type");
        require(json_.at(type).type == kind::string);
        // Flags may be left out and then stay 0; when present they must fit 32 bits.
        const uint32_t flags = json_.find(f, "flags");
        if (flags != wire_json_tape::none)
            n.flags = static_cast<ULONG>(unsigned_value(flags, std::numeric_limits<ULONG>::max()));
        const std::string_view t = json_.text(json_.at(type));
        if (t == "u8") {
            set_number(n, VT_UI1, unsigned_value(member(f, "value"), 0xFF));
        } else if (t == "u16") {
            set_number(n, VT_UI2, unsigned_value(member(f, "value"), 0xFFFF));
        } else if (t == "u32") {
            set_number(n, VT_UI4, unsigned_value(member(f, "value"), 0xFFFFFFFF));
        } else if (t == "u64") {
            set_number(n, VT_UI8, unsigned_value(member(f, "value"), std::numeric_limits<uint64_t>::max()));
        } else if (t == "string") {
            const uint32_t value = member(f, "value");
            require(json_.at(value).type == kind::string);
            n.kind = node_kind::bytes;
            n.bytes = json_.text(json_.at(value));
        } else if (t == "wstring") {
            const uint32_t value = member(f, "value");
            require(json_.at(value).type == kind::string);
            std::wstring text = utf16_of(json_.text(json_.at(value)));
            BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            // Running out of memory is not the text's fault, so it must not end as malformed and
            // E_INVALIDARG.
            if (!s) throw std::bad_alloc();
            n.kind = node_kind::value;
            n.value->vt = VT_BSTR;
            n.value->bstrVal = s;
        } else if (t == "record") {
            n.kind = node_kind::record;
            // The same object is the holder again, as a record's "fields" stands beside its
            // "type"; for an array the holders are "element" and each item.
            fields(f, n, depth + 1);
        } else if (t == "array") {
            n.kind = node_kind::array;
            n.element = std::make_shared<node>();
            n.element->kind = node_kind::record;
            fields(member(f, "element"), *n.element, depth + 1);
            const uint32_t items = member(f, "items");
            require(json_.at(items).type == kind::array);
            n.items.reserve(json_.at(items).count);
            for (uint32_t item = items + 1; item < json_.at(items).end; item = json_.next(item)) {
                auto record = std::make_shared<node>();
                record->kind = node_kind::record;
                fields(item, *record, depth + 1);
                n.items.push_back(std::move(record));
            }
        } else {
            // An unknown type name fails the whole text; "empty" leaves the node as it was
            // created.
            require(t == "empty");
        }
    }

    // The caller has already bounded value for vt, so the narrowing casts lose nothing; the
    // default case is VT_UI8.
    static void set_number(node& n, VARTYPE vt, uint64_t value) {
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

    // UTF-8 to UTF-16 units. The tape has already rejected invalid UTF-8; this checks again.
    static std::wstring utf16_of(std::string_view text) {
        std::wstring out;
        // Enough room, since UTF-16 never needs more units than UTF-8 has bytes: one byte gives
        // one unit, four give two.
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            uint32_t lead = static_cast<unsigned char>(text[i]);
            size_t extra = lead < 0x80                    ? 0
                           : lead >= 0xC2 && lead <= 0xDF ? 1
                           : lead >= 0xE0 && lead <= 0xEF ? 2
                           : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                          : 4;
            // An extra of 4 marks a byte that cannot lead a sequence; the second test keeps the
            // last continuation byte inside the text.
            require(extra < 4 && i + extra < text.size());
            // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
            // more bytes. C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
            uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
            for (size_t k = 1; k <= extra; ++k) {
                uint32_t next = static_cast<unsigned char>(text[i + k]);
                require((next & 0xC0) == 0x80);
                c = c << 6 | (next & 0x3F);
            }
            static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
            // Refuses a code written longer than necessary: E0 80 80 decodes to 0, below the 0x800
            // that three bytes start at. Surrogates and codes above 0x10FFFF fail too.
            require(c >= least[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
            if (c >= 0x10000) {
                // For 0x1F600 the remainder is 0xF600; its upper bits 0x3D give D83D and its lower
                // ten, 0x200, give DE00.
                out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
                out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out += static_cast<wchar_t>(c);
            }
            i += extra + 1;
        }
        return out;
    }

    const tape& json_;
};

}  // namespace

HRESULT encode_record(const node& record, std::string& text) {
    // An empty node passes, so a root nobody has filled yet can still be encoded.
    if (record.kind != node_kind::record && record.kind != node_kind::empty) return E_UNEXPECTED;
    try {
        std::string out;
        out.reserve(2048);
        record_writer(out).root(record);
        // Reached only when the whole record was written; on failure the caller's string keeps
        // what it had.
        text.swap(out);
    } catch (const unencodable&) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT decode_record(const char* text, size_t length, decoded_root& out) {
    tape json;
    if (!json.parse(text, length)) return E_INVALIDARG;
    try {
        record_reader read(json);
        out.record.kind = node_kind::record;
        // Token 0 is the root value. This call must come first, as it establishes that the root is
        // an object before the lookups below search it.
        read.fields(0, out.record, 0);
        // An absent mode or flags leaves the optional unset, so DecodeJson keeps the node's own;
        // one that is present but null or out of range fails the text.
        if (auto mode = json.find(0, "mode"); mode != wire_json_tape::none)
            out.mode = static_cast<BYTE>(read.unsigned_value(mode, 0xFF));
        if (auto flags = json.find(0, "flags"); flags != wire_json_tape::none)
            out.flags = static_cast<ULONG>(read.unsigned_value(flags, std::numeric_limits<ULONG>::max()));
    } catch (const malformed&) {
        return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace zq_data
