/*
 * Builds the two records a query needs: a request carrying real values and an answer template
 * whose fields are all zero or empty. Each builder creates a record, applies the root settings,
 * then fills the root's children and those of "body" by key. The builders do not throw, and hand
 * back an empty object on failure. Request cookies come from a separate process-wide counter and
 * are not written into the request.
 */
#include "message_schema.h"
#include <windows.h>
#include "peer_identity.h"

using zq::sim_class::zq_data_object;

namespace query_schema {
namespace {

volatile LONG request_counter = 0;

// The flag is set even when the text is empty, so a hash field is marked as one in the answer
// template and in a request by URL too.
void set_hash(const zq_data_object& record, const char* key, const std::string& text) {
    zq_data_object field = record.child(key);
    field.set_string(text);
    field.set_flag(flag_content_hash, true);
}

void fill_server_entry(const zq_data_object& answer_body) {
    // Every element field goes through "servers" again, reaching the one element record.
    auto element = [&] { return answer_body.child("servers").item_template(); };
    {
        // The handle is kept in a local because this field takes both a value and a flag.
        zq_data_object url = element().child("url");
        url.set_string("");
        url.set_flag(flag_address, true);
    }
    {
        zq_data_object refer = element().child("refer_url");
        refer.set_string("");
        refer.set_flag(flag_address, true);
    }
    element().child("url_speed").set_uint32(0);
    element().child("fetch_hint").set_uint8(0);
    element().child("connect_time").set_uint32(0);
    element().child("gcid_type").set_uint8(0);
    element().child("max_connection").set_uint8(0);
    element().child("min_retry_interval").set_uint8(0);
    element().child("control_flag").set_uint32(0);
    element().child("url_quality").set_uint8(0);
}

void fill_request(const zq_data_object& request, bool by_url, const std::string& text) {
    set_root_settings(request);
    request.child("protocol_version").set_uint32(53);
    request.child("sequence_num").set_uint32(0);
    zq_data_object body = request.child("body");
    body.child("client_version").set_uint32(328386);
    body.child("need_compress").set_uint16(0);
    body.child("cmd_name").set_uint16(2001);
    // By URL, by_what is 0, "url" holds the text and "cid" is empty; by CID, by_what is 1 and the
    // two swap. Both fields are present in either case.
    body.child("by_what").set_uint8(by_url ? 0 : 1);
    body.child("url").set_string(by_url ? text : std::string());
    set_hash(body, "cid", by_url ? std::string() : text);
    body.child("file_size").set_uint64(0);
    body.child("origin_url").set_string("");
    body.child("max_server_res").set_uint32(100);
    body.child("bonus_res_num").set_uint8(0);
    body.child("peer_id").set_wstring(get_peer_id(peer_id_selector));
    body.child("peer_report_ip").set_uint32(0);
    body.child("peer_capability_flag").set_uint8(107);
    body.child("query_times_sn").set_uint32(1);
    body.child("cid_query_type").set_uint8(0);
    body.child("refer_url").set_string("");
}

// Shares the request's outer shape (protocol_version, sequence_num, body); the server list is
// described by a single element record, which fill_server_entry fills.
void fill_answer_template(const zq_data_object& answer) {
    set_root_settings(answer);
    answer.child("protocol_version").set_uint32(0);
    answer.child("sequence_num").set_uint32(0);
    zq_data_object body = answer.child("body");
    body.child("client_version").set_uint32(0);
    body.child("need_compress").set_uint16(0);
    body.child("cmd_name").set_uint16(0);
    body.child("result").set_uint8(0);
    body.child("file_size").set_uint64(0);
    set_hash(body, "cid", "");
    body.child("origin_url_id").set_uint64(0);
    fill_server_entry(body);
    body.child("bonus_res_num").set_uint8(0);
    set_hash(body, "gcid", "");
    body.child("gcid_part_size").set_uint32(0);
    body.child("gcid_level").set_uint32(0);
    body.child("use_policy").set_uint8(0);
    set_hash(body, "bcid", "");
    {
        zq_data_object tracker = body.child("tracker_ip");
        tracker.set_uint32(0);
        tracker.set_flag(flag_tracker, true);
    }
    body.child("tracker_port").set_uint32(0);
    body.child("control_flag").set_uint32(0);
    body.child("query_seed_svr_threshold").set_uint32(0);
    body.child("pub_filesize_threshold").set_uint32(0);
    body.child("origin_speed").set_uint32(0);
    body.child("origin_fetch_hint").set_uint8(0);
    body.child("origin_connect_time").set_uint32(0);
    body.child("max_connection").set_uint8(0);
    body.child("min_retry_interval").set_uint8(0);
    body.child("link_rank").set_uint8(0);
    body.child("dspider_ctrl_flag").set_uint8(0);
    body.child("origin_quality").set_uint8(0);
    body.child("file_suffix").set_string("");
}

}  // namespace

void set_root_settings(const zq_data_object& root) {
    root.set_mode(0);
    root.set_flag(flag_record, true);
}

// A record that memory ran out for while it was filled is dropped: one missing fields or values is
// never posted.

zq_data_object build_request(bool by_url, const std::string& text) noexcept {
    zq_data_object request;
    // Only a request by CID is turned away for empty text; by URL, an empty text still gives a
    // record.
    if (!by_url && text.empty()) return request;  // names no file
    try {
        if (request.create()) fill_request(request, by_url, text);
    } catch (...) {
        // An exception leaving a noexcept function would end the process. The reset discards a
        // record that may be half filled, so callers need only test for an empty object.
        request.reset();
    }
    return request;
}

zq_data_object build_answer_template() noexcept {
    zq_data_object answer;
    try {
        if (answer.create()) fill_answer_template(answer);
    } catch (...) {
        answer.reset();
    }
    return answer;
}

// The increment is atomic and returns the new value, so threads asking at once get different
// cookies and the first one is 1.
int32_t next_request_cookie() { return InterlockedIncrement(&request_counter); }

}  // namespace query_schema
