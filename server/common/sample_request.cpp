/*
 * Builds a query request as nested JSON: field wraps one value with its name, type and flags, and
 * request_for places a list of such fields as the body record inside an outer list. Only the cid
 * and the sequence number vary between requests.
 */
#include "sample_request.h"

namespace wire_sample {

json field(const char* name, const char* type, json value, unsigned flags) {
    json f = {{"name", name}, {"type", type}, {"flags", flags}};
    // Compared as std::string because == on two char pointers would compare addresses. A "record"
    // keeps its content under "fields", a "u32" under "value".
    f[std::string(type) == "record" ? "fields" : "value"] = std::move(value);
    return f;
}

json request_for(const std::string& cid, unsigned sequence) {
    json body = json::array({
        field("client_version", "u32", 328386),
        field("need_compress", "u16", 0),
        field("cmd_name", "u16", 2001),
        field("by_what", "u8", 1),
        field("url", "string", ""),
        field("cid", "string", cid, 2),
        field("file_size", "u64", 0),
        field("origin_url", "string", ""),
        field("max_server_res", "u32", 100),
        field("bonus_res_num", "u8", 0),
        field("peer_id", "wstring", "0A1B2C3D4E5F6071"),
        field("peer_report_ip", "u32", 0),
        field("peer_capability_flag", "u8", 107),
        field("query_times_sn", "u32", 1),
        field("cid_query_type", "u8", 0),
        field("refer_url", "string", ""),
    });
    return {{"mode", 0},
            {"flags", 1},
            {"fields", json::array({field("protocol_version", "u32", 53),
                                    field("sequence_num", "u32", sequence), field("body", "record", body)})}};
}

}  // namespace wire_sample
