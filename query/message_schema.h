// The query request and its answer template, as data-object records.
#pragma once
#include <cstdint>
#include <string>
#include "sim_class/data_object.h"

namespace query_schema {

inline constexpr uint32_t flag_record = 1;
inline constexpr uint32_t flag_content_hash = 2;
inline constexpr uint32_t flag_address = 0x1000000;
inline constexpr uint32_t flag_tracker = 0x2000000;
inline constexpr int32_t peer_id_selector = 4;

// A request naming the file by URL (by_url) or by its CID text. Empty when the data-object library
// makes no record, when memory runs out, and for a request by CID without a CID text.
zq::sim_class::zq_data_object build_request(bool by_url, const std::string& text) noexcept;
// The answer template; empty when the library makes no record or memory runs out.
zq::sim_class::zq_data_object build_answer_template() noexcept;

// Mode 0 and flag 1 on a root record.
void set_root_settings(const zq::sim_class::zq_data_object& root);

// The next request cookie: 1, 2, 3, ... across the process.
int32_t next_request_cookie();

}  // namespace query_schema
