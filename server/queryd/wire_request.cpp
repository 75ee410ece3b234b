#include "queryd/wire_request.h"

#include "common/hex.h"
#include "queryd/wire_format.h"

#include <cstddef>
#include <limits>

namespace {

struct field_rule {
    const char* name;
    wire_type type;
};

const field_rule root_rules[] = {
    {"protocol_version", wire_type::u32},
    {"sequence_num", wire_type::u32},
    {"body", wire_type::record},
};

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

struct invalid {
    std::string reason;
};

// A name taken from the request, quoted and escaped so the reason stays one readable line.
std::string quoted(const wire_json& value)
{
    std::string text = value.dump(-1, ' ', true, wire_json::error_handler_t::replace);
    if (text.size() > 64)
        text = text.substr(0, 60) + "...";
    return text;
}

std::uint64_t max_of(wire_type type)
{
    switch (type) {
    case wire_type::u8: return 0xFF;
    case wire_type::u16: return 0xFFFF;
    case wire_type::u32: return 0xFFFFFFFF;
    default: return std::numeric_limits<std::uint64_t>::max();
    }
}

void check_field(const wire_json& field, const field_rule& rule, const std::string& where)
{
    const std::string path = where + rule.name;
    const auto& type = field.at("type");
    if (!type.is_string())
        throw invalid{path + ": \"type\" is not a string"};
    if (type.get<std::string>() != wire_type_name(rule.type))
        throw invalid{path + ": type is " + quoted(type) + ", expected \"" +
                      wire_type_name(rule.type) + "\""};
    auto flags = field.find("flags");
    if (flags == field.end() || !flags->is_number_unsigned() || flags->get<std::uint64_t>() > 0xFFFFFFFF)
        throw invalid{path + ": \"flags\" is missing or not a 32-bit unsigned number"};

    switch (rule.type) {
    case wire_type::u8:
    case wire_type::u16:
    case wire_type::u32:
    case wire_type::u64: {
        auto value = field.find("value");
        if (value == field.end() || !value->is_number_unsigned())
            throw invalid{path + ": \"value\" is missing or not an unsigned integer"};
        if (value->get<std::uint64_t>() > max_of(rule.type))
            throw invalid{path + ": value " + value->dump() + " does not fit in " +
                          wire_type_name(rule.type)};
        break;
    }
    case wire_type::string:
    case wire_type::wstring: {
        auto value = field.find("value");
        if (value == field.end() || !value->is_string())
            throw invalid{path + ": \"value\" is missing or not a string"};
        break;
    }
    case wire_type::record: {
        auto fields = field.find("fields");
        if (fields == field.end() || !fields->is_array())
            throw invalid{path + ": \"fields\" is missing or not an array"};
        break;
    }
    case wire_type::array:
        break;
    }
}

// Checks a list of fields against rules, one to one and in order.
template <std::size_t N>
void check_fields(const wire_json& fields, const field_rule (&rules)[N], const std::string& where)
{
    const std::string level = where.empty() ? "the record" : where.substr(0, where.size() - 1);
    for (std::size_t i = 0; i < N; ++i) {
        if (i >= fields.size())
            throw invalid{level + ": field \"" + rules[i].name + "\" is missing"};
        const wire_json& field = fields[i];
        if (!field.is_object())
            throw invalid{level + ": field " + std::to_string(i + 1) + " is not an object"};
        auto name = field.find("name");
        if (name == field.end() || !name->is_string())
            throw invalid{level + ": field " + std::to_string(i + 1) + " has no name"};
        if (name->get<std::string>() != rules[i].name) {
            bool elsewhere = false;
            for (const wire_json& other : fields)
                if (other.is_object() && other.value("name", wire_json()) == rules[i].name)
                    elsewhere = true;
            throw invalid{level + ": field \"" + rules[i].name + "\" " +
                          (elsewhere ? "is out of order" : "is missing") + " (found " +
                          quoted(*name) + " at position " + std::to_string(i + 1) + ")"};
        }
        if (field.find("type") == field.end())
            throw invalid{where + rules[i].name + ": \"type\" is missing"};
        check_field(field, rules[i], where);
    }
    if (fields.size() > N)
        throw invalid{level + ": unexpected field " +
                      (fields[N].is_object() && fields[N].contains("name") ? quoted(fields[N]["name"])
                                                                           : std::to_string(N + 1))};
}

std::uint64_t number_of(const wire_json& field) { return field.at("value").get<std::uint64_t>(); }

// Body fields whose value the request record fixes, beside those checked on their own below
// (cmd_name, by_what, cid). sequence_num and peer_id are the client's and vary.
struct fixed_value {
    std::size_t index;  // in body_rules
    std::uint64_t number;
    const char* text;  // for string fields; null for numbers
};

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

void check_fixed_values(const wire_json& body)
{
    for (const fixed_value& fixed : fixed_body_values) {
        const std::string name = std::string("body.") + body_rules[fixed.index].name;
        const wire_json& field = body[fixed.index];
        if (fixed.text) {
            const std::string value = field["value"].get<std::string>();
            if (value != fixed.text)
                throw invalid{name + " is " + quoted(field["value"]) + ", expected \"" + fixed.text + "\""};
        } else if (number_of(field) != fixed.number) {
            throw invalid{name + " is " + std::to_string(number_of(field)) + ", expected " +
                          std::to_string(fixed.number)};
        }
    }
}

}  // namespace

request_check check_request(std::string_view json_text)
{
    request_check check;
    wire_json root = wire_json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (root.is_discarded()) {
        check.reason = "the body is not JSON";
        return check;
    }
    try {
        if (!root.is_object())
            throw invalid{"the body is not a JSON object"};
        for (const char* key : {"mode", "flags"}) {
            auto value = root.find(key);
            if (value != root.end() && !value->is_number_unsigned())
                throw invalid{std::string("the record's \"") + key + "\" is not an unsigned integer"};
        }
        auto fields = root.find("fields");
        if (fields == root.end() || !fields->is_array())
            throw invalid{"the record has no \"fields\" array"};
        check_fields(*fields, root_rules, "");
        const wire_json& body = (*fields)[2]["fields"];
        check_fields(body, body_rules, "body.");

        if (number_of((*fields)[0]) != query_protocol_version)
            throw invalid{"protocol_version is " + std::to_string(number_of((*fields)[0])) +
                          ", expected " + std::to_string(query_protocol_version)};
        if (number_of(body[2]) != query_cmd_name)
            throw invalid{"body.cmd_name is " + std::to_string(number_of(body[2])) + ", expected " +
                          std::to_string(query_cmd_name)};
        if (number_of(body[3]) != 1)
            throw invalid{"body.by_what is " + std::to_string(number_of(body[3])) +
                          ", only lookups by CID (1) are answered"};
        if ((body[5]["flags"].get<std::uint64_t>() & content_hash_flag) == 0)
            throw invalid{"body.cid: flag 2 is not set"};
        std::string cid = body[5]["value"].get<std::string>();
        if (!is_hex_text(cid, 40))
            throw invalid{"body.cid is not 40 hexadecimal digits"};
        check_fixed_values(body);

        check.request.sequence_num = static_cast<std::uint32_t>(number_of((*fields)[1]));
        check.request.client_version = static_cast<std::uint32_t>(number_of(body[0]));
        check.request.cid = std::move(cid);
        check.ok = true;
    } catch (const invalid& bad) {
        check.reason = bad.reason;
    } catch (const wire_json::exception& e) {
        check.reason = std::string("malformed record: ") + e.what();
    }
    return check;
}
