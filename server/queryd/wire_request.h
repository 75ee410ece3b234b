#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A query request as it arrives over the wire, checked against the request record: every field
// by name, order and type, and every value the record fixes (all but sequence_num and peer_id).
struct query_request {
    std::uint32_t sequence_num = 0;
    std::uint32_t client_version = 0;
    std::string cid;  // as sent: 40 hexadecimal digits
};

struct request_check {
    bool ok = false;
    std::string reason;  // one line, when !ok
    query_request request;
};

constexpr std::uint32_t query_protocol_version = 53;
constexpr std::uint16_t query_cmd_name = 2001;
constexpr std::uint32_t content_hash_flag = 2;

request_check check_request(std::string_view json_text);
