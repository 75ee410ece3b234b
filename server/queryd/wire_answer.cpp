/*
 * Writes an answer as JSON text without building a JSON tree for every query. The first call
 * builds the whole record through the JSON library, with markers for the varying values, cuts its
 * text at the markers and keeps the pieces. Each call then joins those pieces with its own numbers
 * and strings in between. The pieces are shared by all threads and only read once built, while the
 * output string belongs to the call.
 */
#include "queryd/wire_answer.h"

#include "queryd/wire_format.h"
#include "queryd/wire_request.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t address_flag = 0x1000000;
constexpr std::uint32_t tracker_flag = 0x2000000;

// The values that differ from answer to answer. The record is laid out once, with a marker in
// place of each of them, and every answer is that text with its values spliced in.
enum answer_slot {
    slot_sequence_num,
    slot_client_version,
    slot_result,
    slot_file_size,
    slot_cid,
    slot_gcid,
    slot_count
};
// Entries follow the order of the enum. Each starts with a control character, which JSON writes as
// an escape, so a quoted marker cannot be mistaken for a field name such as "cid".
const char* const markers[slot_count] = {
    "\x01sequence_num", "\x01client_version", "\x01result", "\x01file_size", "\x01cid", "\x01gcid"};

// A field's value: a number, or a marker in its place.
using value_or_marker = wire_json;

// Keys come out in the order they are assigned here, so these lines set the order on the wire. A
// marker is stored as a string whatever the type says; encode_answer puts bare digits in its
// place.
wire_json number(const char* name, wire_type type, const value_or_marker& value, std::uint32_t flags = 0) {
    wire_json field;
    field["name"] = name;
    field["type"] = wire_type_name(type);
    field["flags"] = flags;
    field["value"] = value;
    return field;
}

wire_json text(const char* name, const value_or_marker& value, std::uint32_t flags = 0) {
    wire_json field;
    field["name"] = name;
    field["type"] = "string";
    field["flags"] = flags;
    field["value"] = value;
    return field;
}

// "element" describes the fields of one server while "items" stays empty, so every answer carries
// the array's layout but lists no servers.
wire_json server_element() {
    wire_json fields = wire_json::array({
        text("url", "", address_flag),
        text("refer_url", "", address_flag),
        number("url_speed", wire_type::u32, 0),
        number("fetch_hint", wire_type::u8, 0),
        number("connect_time", wire_type::u32, 0),
        number("gcid_type", wire_type::u8, 0),
        number("max_connection", wire_type::u8, 0),
        number("min_retry_interval", wire_type::u8, 0),
        number("control_flag", wire_type::u32, 0),
        number("url_quality", wire_type::u8, 0),
    });
    wire_json field;
    field["name"] = "servers";
    field["type"] = "array";
    field["flags"] = 0;
    field["element"] = {{"fields", fields}};
    field["items"] = wire_json::array();
    return field;
}

// Each marker must land in the record exactly once, because cut_at_markers looks for the first
// occurrence and replaces only that one.
std::string marked_answer() {
    using t = wire_type;
    auto marker = [](answer_slot slot) { return value_or_marker(markers[slot]); };
    const struct {
        value_or_marker client_version, result, file_size, cid, gcid, sequence_num;
    } a{marker(slot_client_version), marker(slot_result),      marker(slot_file_size), marker(slot_cid),
        marker(slot_gcid),           marker(slot_sequence_num)};
    wire_json body_fields = wire_json::array({
        number("client_version", t::u32, a.client_version),
        number("need_compress", t::u16, 0u),
        number("cmd_name", t::u16, 0u),
        number("result", t::u8, a.result),
        number("file_size", t::u64, a.file_size),
        text("cid", a.cid, content_hash_flag),
        number("origin_url_id", t::u64, 0u),
        server_element(),
        number("bonus_res_num", t::u8, 0u),
        text("gcid", a.gcid, content_hash_flag),
        number("gcid_part_size", t::u32, 0u),
        number("gcid_level", t::u32, 0u),
        number("use_policy", t::u8, 0u),
        text("bcid", "", content_hash_flag),
        number("tracker_ip", t::u32, 0u, tracker_flag),
        number("tracker_port", t::u32, 0u),
        number("control_flag", t::u32, 0u),
        number("query_seed_svr_threshold", t::u32, 0u),
        number("pub_filesize_threshold", t::u32, 0u),
        number("origin_speed", t::u32, 0u),
        number("origin_fetch_hint", t::u8, 0u),
        number("origin_connect_time", t::u32, 0u),
        number("max_connection", t::u8, 0u),
        number("min_retry_interval", t::u8, 0u),
        number("link_rank", t::u8, 0u),
        number("dspider_ctrl_flag", t::u8, 0u),
        number("origin_quality", t::u8, 0u),
        text("file_suffix", ""),
    });
    wire_json body;
    body["name"] = "body";
    body["type"] = "record";
    body["flags"] = 0;
    body["fields"] = std::move(body_fields);

    wire_json root;
    root["mode"] = 0;
    root["flags"] = 1;
    root["fields"] = wire_json::array({
        number("protocol_version", t::u32, query_protocol_version),
        number("sequence_num", t::u32, a.sequence_num),
        std::move(body),
    });
    return root.dump(-1, ' ', false, wire_json::error_handler_t::replace);
}

// Dumps with the same options as marked_answer, so a marker is spelled alike in both and can be
// found. Invalid UTF-8 becomes U+FFFD instead of a throw.
std::string json_text(const std::string& value) {
    return wire_json(value).dump(-1, ' ', false, wire_json::error_handler_t::replace);
}

// The marked text cut at its markers: pieces[i] comes before the value of slots[i], and the last
// piece ends the record.
struct answer_layout {
    std::vector<std::string> pieces;
    std::vector<answer_slot> slots;
};

// Six markers cut the text into seven pieces. The search includes a marker's quotes, which
// therefore vanish with it: numbers are spliced in bare, and append_text brings its own quotes.
answer_layout cut_at_markers() {
    const std::string text = marked_answer();
    std::vector<std::pair<std::size_t, answer_slot>> found;
    for (int slot = 0; slot < slot_count; ++slot)
        found.push_back({text.find(json_text(markers[slot])), static_cast<answer_slot>(slot)});
    // The cuts must run left to right; sorting by position frees the enum from following the
    // record's order.
    std::sort(found.begin(), found.end());
    answer_layout layout;
    std::size_t at = 0;
    for (auto [position, slot] : found) {
        layout.pieces.push_back(text.substr(at, position - at));
        layout.slots.push_back(slot);
        at = position + json_text(markers[slot]).size();
    }
    layout.pieces.push_back(text.substr(at));
    return layout;
}

// A value's JSON text appended to out: hexadecimal digests and other plain printable ASCII
// directly, anything else through the JSON library's escaping.
void append_text(std::string& out, const std::string& value) {
    // Bytes from 0x80 up are caught whether char is signed or not: 0xE9 is -23 when signed, below
    // 0x20, and 233 when unsigned, above 0x7E.
    for (const char c : value)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            out += json_text(value);
            return;
        }
    out += '"';
    out += value;
    out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room.
    char digits[20];
    const auto done = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, done.ptr);
}

}  // namespace

std::string encode_answer(const query_answer& a) {
    // Initialising a local static is thread-safe. This one must come before fixed_size, which sums
    // its pieces.
    static const answer_layout layout = cut_at_markers();
    std::string out;
    static const std::size_t fixed_size = [] {
        std::size_t size = 0;
        for (const std::string& piece : layout.pieces) size += piece.size();
        return size;
    }();
    // Room for four numbers of up to 20 digits, both strings and their four quotes. Only a value
    // that needs escaping can exceed this, and then the string grows.
    out.reserve(fixed_size + 4 * 20 + a.cid.size() + a.gcid.size() + 4);
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
        out += layout.pieces[i];
        switch (layout.slots[i]) {
            case slot_sequence_num: append_number(out, a.sequence_num); break;
            case slot_client_version: append_number(out, a.client_version); break;
            // Widened to 64 bits by the call, so result 1 is written as the digit 1, not as a
            // byte.
            case slot_result: append_number(out, a.result); break;
            case slot_file_size: append_number(out, a.file_size); break;
            case slot_cid: append_text(out, a.cid); break;
            case slot_gcid: append_text(out, a.gcid); break;
            case slot_count: break;
        }
    }
    out += layout.pieces.back();
    return out;
}
