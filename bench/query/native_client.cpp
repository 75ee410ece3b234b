// The same sequential queries as a plain native HTTP client sends them: one keep-alive connection,
// the request record the add-in posts. Prints: count total_ms p50_ms p99_ms.
#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Builds a self-describing JSON request and posts it repeatedly, measuring latency. Each value is
// wrapped by field with its name, type and flags; request_for gathers these into a body record
// inside a root record and serialises the result. main does that once before the clock starts,
// reuses the same text for every query, and reports figures only if all of them succeed.
json field(const char* name, const char* type, json value, unsigned flags = 0) {
    // Each inner list is a pair that starts with a string, so nlohmann builds an object here, not
    // an array.
    return {{"name", name}, {"type", type}, {"flags", flags}, {"value", std::move(value)}};
}

std::string request_for(const std::string& cid) {
    // The fields sit in an array, which keeps them in the order written; cid is the one that
    // carries flags 2.
    json body = json::array({
        field("client_version", "u32", 328386), field("need_compress", "u16", 0),
        field("cmd_name", "u16", 2001), field("by_what", "u8", 1), field("url", "string", ""),
        field("cid", "string", cid, 2), field("file_size", "u64", 0), field("origin_url", "string", ""),
        field("max_server_res", "u32", 100), field("bonus_res_num", "u8", 0),
        field("peer_id", "wstring", "BENCHPEER"), field("peer_report_ip", "u32", 0),
        field("peer_capability_flag", "u8", 107), field("query_times_sn", "u32", 1),
        field("cid_query_type", "u8", 0), field("refer_url", "string", ""),
    });
    // The body is itself a field of the root, but being a record it holds nested fields in place
    // of a value.
    json root = {{"mode", 0}, {"flags", 1}, {"fields", json::array({
        field("protocol_version", "u32", 53), field("sequence_num", "u32", 0),
        {{"name", "body"}, {"type", "record"}, {"flags", 0}, {"fields", body}},
    })}};
    return root.dump();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: native_client HOST PORT CID COUNT\n");
        return 2;
    }
    httplib::Client client(argv[1], std::stoi(argv[2]));
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string request = request_for(argv[3]);
    const int count = std::stoi(argv[4]);
    std::vector<double> times(count);
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto reply = client.Post("/query", request, "application/json");
        // A reply without a response, a status other than 200 and unparsable JSON all stop the
        // run; parsing is part of the time recorded below.
        if (!reply || reply->status != 200 || json::parse(reply->body, nullptr, false).is_discarded()) {
            std::fprintf(stderr, "query %d failed\n", i + 1);
            return 1;
        }
        times[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::sort(times.begin(), times.end());
    // Nearest rank, which needs the sort above: for count 10, p 0.50 gives ceil(5) - 1, index 4.
    auto at = [&](double p) { return times[std::max(0, static_cast<int>(std::ceil(p * count)) - 1)]; };
    std::printf("%d %.3f %.3f %.3f\n", count, total, at(0.50), at(0.99));
    return 0;
}
