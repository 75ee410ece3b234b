// bench/query/run's plain native client: the same sequential queries over one keep-alive
// connection, the request record the add-in posts. Prints: count total_ms p50_ms p99_ms.
#include "common/sample_request.h"
#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using nlohmann::json;

// Sends one prebuilt request COUNT times in sequence, timing each round trip and the whole loop on
// a monotonic clock, then sorts the times to read percentiles from them. The first failed query
// ends the run with exit code 1 and no figures, so a printed line covers successful queries only.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: query_client HOST PORT CID COUNT\n");
        return 2;
    }
    httplib::Client client(argv[1], std::stoi(argv[2]));
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string request = wire_sample::request_for(argv[3]).dump();
    const int count = std::stoi(argv[4]);
    std::vector<double> times(count);
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto reply = client.Post("/query", request, "application/json");
        // With exceptions off, malformed JSON comes back as a discarded value and counts as a
        // failure; the parse falls inside the measured time.
        if (!reply || reply->status != 200 || json::parse(reply->body, nullptr, false).is_discarded()) {
            std::fprintf(stderr, "query %d failed\n", i + 1);
            return 1;
        }
        times[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    double total =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::sort(times.begin(), times.end());
    // Nearest rank in the sorted times: for count 50, p 0.99 gives ceil(49.5) - 1, index 49.
    auto at = [&](double p) { return times[std::max(0, static_cast<int>(std::ceil(p * count)) - 1)]; };
    std::printf("%d %.3f %.3f %.3f\n", count, total, at(0.50), at(0.99));
    return 0;
}
