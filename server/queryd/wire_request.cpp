/*
 * Checks one query request and copies out the values to be used from it. check_request parses the
 * text into the calling thread's tape, then holds its shape against the two rule tables:
 * check_fields walks a list of fields in step with its table, and check_field tests each field's
 * type, flags and payload. Only then are values compared with the fixed ones, since number_of and
 * the lookups by index rely on the shape having passed. The first mismatch throws invalid, which
 * check_request turns into the reason, so a refusal names one fault.
 */
#include "queryd/wire_request.h"

#include "common/hex.h"
#include "queryd/wire_format.h"

#include "host/data/wire_json_tape.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// A request is a few hundred tokens; a tape that grew past this for a hostile one gives its
// storage back.
constexpr std::size_t kept_tokens = 4096;

struct field_rule {
    const char* name;
    wire_type type;
};

const field_rule root_rules[] = {
    {"protocol_version", wire_type::u32},
    {"sequence_num", wire_type::u32},
    {"body", wire_type::record},
};

// Positions matter: check_request and fixed_body_values refer to these rows by index, so inserting
// a row means renumbering every later index in both.
const field_rule body_rules[] = {
    {"client_version", wire_type::u32},
    {"need_compress", wire_type::u16},
    {"cmd_name", wire_type::u16},
    {"by_what", wire_type::u8},
    {"url", wire_type::string},
    {"cid", wire_type::string},
    {"file_size", wire_type::u64},
    {"origin_url", wire_type::string},
    {"max_server_res", wire_type::u32},
    {"bonus_res_num", wire_type::u8},
    {"peer_id", wire_type::wstring},
    {"peer_report_ip", wire_type::u32},
    {"peer_capability_flag", wire_type::u8},
    {"query_times_sn", wire_type::u32},
    {"cid_query_type", wire_type::u8},
    {"refer_url", wire_type::string},
};

// Not derived from std::exception: it is meant to be thrown only beneath check_request, whose
// catch turns it into the reason.
struct invalid {
    std::string reason;
};

using wire_json_tape::kind;
using wire_json_tape::none;
using wire_json_tape::tape;

// A name taken from the request, quoted and escaped so the reason stays one readable line.
std::string quoted(const wire_json& value) {
    // The dump is pure ASCII, so the cut below cannot split a multi-byte character. A long text
    // becomes its first 60 characters and three dots, without the closing quote.
    std::string text = value.dump(-1, ' ', true, wire_json::error_handler_t::replace);
    if (text.size() > 64) text = text.substr(0, 60) + "...";
    return text;
}

// The same for any value of the request: its own text read on its own reads as it did in place.
std::string quoted(const tape& json, std::uint32_t index) {
    const wire_json_tape::token& t = json.at(index);
    if (t.type == kind::string) return quoted(wire_json(std::string(json.text(t))));
    const std::string_view raw = json.raw(t);
    // With exceptions off, text the library refuses becomes a discarded value instead of a throw
    // that check_request does not catch.
    return quoted(wire_json::parse(raw.begin(), raw.end(), nullptr, false));
}

// The default covers u64, where every 64-bit value fits and the range test in check_field cannot
// fail.
std::uint64_t max_of(wire_type type) {
    switch (type) {
        case wire_type::u8: return 0xFF;
        case wire_type::u16: return 0xFFFF;
        case wire_type::u32: return 0xFFFFFFFF;
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// Accepts none too, so callers can pass the result of find without testing it first.
bool is_unsigned(const tape& json, std::uint32_t index) {
    return index != none && json.at(index).type == kind::unsigned_number;
}

bool is_a(const tape& json, std::uint32_t index, kind type) {
    return index != none && json.at(index).type == type;
}

// Tests a field whose name has already matched. The payload key depends on the type: "value" for
// numbers and strings, "fields" for a record. where is a prefix for the reasons: "body." and cid
// give body.cid.
void check_field(const tape& json, std::uint32_t field, const field_rule& rule, const char* where) {
    auto path = [&] { return std::string(where) + rule.name; };
    const auto type = json.find(field, "type");
    if (!is_a(json, type, kind::string)) throw invalid{path() + ": \"type\" is not a string"};
    if (json.text(json.at(type)) != wire_type_name(rule.type))
        throw invalid{path() + ": type is " + quoted(json, type) + ", expected \"" +
                      wire_type_name(rule.type) + "\""};
    const auto flags = json.find(field, "flags");
    if (!is_unsigned(json, flags) || json.at(flags).number > 0xFFFFFFFF)
        throw invalid{path() + ": \"flags\" is missing or not a 32-bit unsigned number"};

    switch (rule.type) {
        case wire_type::u8:
        case wire_type::u16:
        case wire_type::u32:
        case wire_type::u64: {
            const auto value = json.find(field, "value");
            if (!is_unsigned(json, value))
                throw invalid{path() + ": \"value\" is missing or not an unsigned integer"};
            // A need_compress of 70000 is above 65535 and gives "body.need_compress: value 70000
            // does not fit in u16".
            if (json.at(value).number > max_of(rule.type))
                throw invalid{path() + ": value " + std::to_string(json.at(value).number) +
                              " does not fit in " + wire_type_name(rule.type)};
            break;
        }
        case wire_type::string:
        case wire_type::wstring:
            if (!is_a(json, json.find(field, "value"), kind::string))
                throw invalid{path() + ": \"value\" is missing or not a string"};
            break;
        case wire_type::record:
            if (!is_a(json, json.find(field, "fields"), kind::array))
                throw invalid{path() + ": \"fields\" is missing or not an array"};
            break;
        case wire_type::array: break;
    }
}

// Checks the list of fields at index against rules, one to one and in order; the fields' places
// in the tape go to out.
template <std::size_t N>
void check_fields(const tape& json, std::uint32_t list, const field_rule (&rules)[N], const char* where,
                  std::uint32_t (&out)[N]) {
    const std::uint32_t size = json.at(list).count;
    // Drops the trailing dot, so "body." becomes "body"; an empty prefix becomes "the record".
    auto level = [where] {
        return *where ? std::string(where, std::strlen(where) - 1) : std::string("the record");
    };
    // The first element sits right behind the list's own token, and next leads from each field to
    // the following one.
    std::uint32_t field = list + 1;
    for (std::size_t i = 0; i < N; ++i, field = json.next(field)) {
        // Must precede any use of the token at field, which past the last element is not part of
        // this list.
        if (i >= size) throw invalid{level() + ": field \"" + rules[i].name + "\" is missing"};
        out[i] = field;
        if (json.at(field).type != kind::object)
            throw invalid{level() + ": field " + std::to_string(i + 1) + " is not an object"};
        const auto name = json.find(field, "name");
        if (!is_a(json, name, kind::string))
            throw invalid{level() + ": field " + std::to_string(i + 1) + " has no name"};
        if (json.text(json.at(name)) != rules[i].name) {
            // The rest of the list is searched only to word the reason. With need_compress and
            // cmd_name swapped, position 2 holds cmd_name, need_compress turns up later, and the
            // reason says it is out of order; had it been left out, the reason would say missing.
            bool elsewhere = false;
            for (std::uint32_t other = list + 1; other < json.at(list).end; other = json.next(other))
                if (json.at(other).type == kind::object &&
                    json.is_string(json.find(other, "name"), rules[i].name))
                    elsewhere = true;
            throw invalid{level() + ": field \"" + rules[i].name + "\" " +
                          (elsewhere ? "is out of order" : "is missing") + " (found " + quoted(json, name) +
                          " at position " + std::to_string(i + 1) + ")"};
        }
        if (json.find(field, "type") == none)
            throw invalid{where + std::string(rules[i].name) + ": \"type\" is missing"};
        check_field(json, field, rules[i], where);
    }
    if (size > N) {
        // After the loop field stands at the element behind the last rule, the first unexpected
        // one.
        const auto name = json.at(field).type == kind::object ? json.find(field, "name") : none;
        throw invalid{level() + ": unexpected field " +
                      (name != none ? quoted(json, name) : std::to_string(N + 1))};
    }
}

// Tests nothing itself: call it only for a numeric field that check_fields has passed, where
// "value" is known to be there and unsigned.
std::uint64_t number_of(const tape& json, std::uint32_t field) {
    return json.at(json.find(field, "value")).number;
}

// Body fields whose value the request record fixes, beside those checked on their own below
// (cmd_name, by_what, cid). sequence_num and peer_id are the client's and vary.
struct fixed_value {
    std::size_t index;  // in body_rules
    std::uint64_t number;
    const char* text;  // for string fields; null for numbers
};

// Rows 2, 3 and 5 of body_rules are absent because check_request tests them itself, and row 10,
// peer_id, because it may hold any string.
const fixed_value fixed_body_values[] = {
    {0, 328386, nullptr},  // client_version
    {1, 0, nullptr},       // need_compress
    {4, 0, ""},            // url: lookups are by CID
    {6, 0, nullptr},       // file_size
    {7, 0, ""},            // origin_url
    {8, 100, nullptr},     // max_server_res
    {9, 0, nullptr},       // bonus_res_num
    {11, 0, nullptr},      // peer_report_ip
    {12, 107, nullptr},    // peer_capability_flag
    {13, 1, nullptr},      // query_times_sn
    {14, 0, nullptr},      // cid_query_type
    {15, 0, ""},           // refer_url
};

constexpr std::size_t body_count = sizeof body_rules / sizeof body_rules[0];

void check_fixed_values(const tape& json, const std::uint32_t (&body)[body_count]) {
    for (const fixed_value& fixed : fixed_body_values) {
        const std::uint32_t field = body[fixed.index];
        if (fixed.text) {
            const auto value = json.find(field, "value");
            if (json.text(json.at(value)) != fixed.text)
                throw invalid{std::string("body.") + body_rules[fixed.index].name + " is " +
                              quoted(json, value) + ", expected \"" + fixed.text + "\""};
        } else if (number_of(json, field) != fixed.number) {
            throw invalid{std::string("body.") + body_rules[fixed.index].name + " is " +
                          std::to_string(number_of(json, field)) + ", expected " +
                          std::to_string(fixed.number)};
        }
    }
}

// Every server thread reads its requests into a tape of its own, kept from request to request.
tape& thread_tape() {
    thread_local tape json;
    return json;
}

}  // namespace

request_check check_request(std::string_view json_text) {
    request_check check;
    tape& json = thread_tape();
    if (!json.parse(json_text.data(), json_text.size())) {
        json.trim(kept_tokens);
        check.reason = "the body is not JSON";
        return check;
    }
    try {
        if (json.at(0).type != kind::object) throw invalid{"the body is not a JSON object"};
        // Both keys may be absent; if present they must be unsigned. Index 0 is the root token.
        for (const char* key : {"mode", "flags"}) {
            const auto value = json.find(0, key);
            if (value != none && !is_unsigned(json, value))
                throw invalid{std::string("the record's \"") + key + "\" is not an unsigned integer"};
        }
        const auto list = json.find(0, "fields");
        if (!is_a(json, list, kind::array)) throw invalid{"the record has no \"fields\" array"};
        std::uint32_t root[3];
        check_fields(json, list, root_rules, "", root);
        std::uint32_t body[body_count];
        // The result of find needs no test here: root[2] is the body, and check_field has already
        // found its "fields" to be an array.
        check_fields(json, json.find(root[2], "fields"), body_rules, "body.", body);

        if (number_of(json, root[0]) != query_protocol_version)
            throw invalid{"protocol_version is " + std::to_string(number_of(json, root[0])) + ", expected " +
                          std::to_string(query_protocol_version)};
        if (number_of(json, body[2]) != query_cmd_name)
            throw invalid{"body.cmd_name is " + std::to_string(number_of(json, body[2])) + ", expected " +
                          std::to_string(query_cmd_name)};
        if (number_of(json, body[3]) != 1)
            throw invalid{"body.by_what is " + std::to_string(number_of(json, body[3])) +
                          ", only lookups by CID (1) are answered"};
        // Other bits may be set as well: flags 3 passes, since 3 & 2 is 2, while flags 4 is
        // refused.
        if ((json.at(json.find(body[5], "flags")).number & content_hash_flag) == 0)
            throw invalid{"body.cid: flag 2 is not set"};
        const std::string_view cid = json.text(json.at(json.find(body[5], "value")));
        if (!is_hex_text(cid, 40)) throw invalid{"body.cid is not 40 hexadecimal digits"};
        check_fixed_values(json, body);

        // The casts lose nothing, as check_field has limited both u32 values to 0xFFFFFFFF.
        check.request.sequence_num = static_cast<std::uint32_t>(number_of(json, root[1]));
        check.request.client_version = static_cast<std::uint32_t>(number_of(json, body[0]));
        // Copies the digits, so the result does not depend on the tape, which the next request on
        // this thread reuses.
        check.request.cid.assign(cid.data(), cid.size());
        // Set last, so a throw from any check above leaves ok false.
        check.ok = true;
    } catch (const invalid& bad) {
        check.reason = bad.reason;
    }
    // Reached after a refusal as well as a success, since the catch falls through to here; a
    // failed parse returns early and trims for itself.
    json.trim(kept_tokens);
    return check;
}
