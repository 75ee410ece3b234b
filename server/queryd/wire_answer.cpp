#include "queryd/wire_answer.h"

#include "queryd/wire_format.h"
#include "queryd/wire_request.h"

namespace {

constexpr std::uint32_t address_flag = 0x1000000;
constexpr std::uint32_t tracker_flag = 0x2000000;

wire_json number(const char* name, wire_type type, std::uint64_t value, std::uint32_t flags = 0)
{
    wire_json field;
    field["name"] = name;
    field["type"] = wire_type_name(type);
    field["flags"] = flags;
    field["value"] = value;
    return field;
}

wire_json text(const char* name, const std::string& value, std::uint32_t flags = 0)
{
    wire_json field;
    field["name"] = name;
    field["type"] = "string";
    field["flags"] = flags;
    field["value"] = value;
    return field;
}

wire_json server_element()
{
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

}  // namespace

std::string encode_answer(const query_answer& a)
{
    using t = wire_type;
    wire_json body_fields = wire_json::array({
        number("client_version", t::u32, a.client_version),
        number("need_compress", t::u16, 0),
        number("cmd_name", t::u16, 0),
        number("result", t::u8, a.result),
        number("file_size", t::u64, a.file_size),
        text("cid", a.cid, content_hash_flag),
        number("origin_url_id", t::u64, 0),
        server_element(),
        number("bonus_res_num", t::u8, 0),
        text("gcid", a.gcid, content_hash_flag),
        number("gcid_part_size", t::u32, 0),
        number("gcid_level", t::u32, 0),
        number("use_policy", t::u8, 0),
        text("bcid", "", content_hash_flag),
        number("tracker_ip", t::u32, 0, tracker_flag),
        number("tracker_port", t::u32, 0),
        number("control_flag", t::u32, 0),
        number("query_seed_svr_threshold", t::u32, 0),
        number("pub_filesize_threshold", t::u32, 0),
        number("origin_speed", t::u32, 0),
        number("origin_fetch_hint", t::u8, 0),
        number("origin_connect_time", t::u32, 0),
        number("max_connection", t::u8, 0),
        number("min_retry_interval", t::u8, 0),
        number("link_rank", t::u8, 0),
        number("dspider_ctrl_flag", t::u8, 0),
        number("origin_quality", t::u8, 0),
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
