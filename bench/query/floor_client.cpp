// The platform's floor for bench/query/run: the same sequential queries as the host sends, from
// the least a Windows program can be, one kept-alive connection with Nagle's algorithm off.
// Prints: count total_ms p50_ms p99_ms.
//   floor_client HOST PORT CID COUNT
#include <winsock2.h>
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <httplib.h>
#include "sample_request.h"

namespace {

double now_ms() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: floor_client HOST PORT CID COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[4]);
    if (count <= 0) {
        std::fprintf(stderr, "floor_client: COUNT must be a positive number\n");
        return 2;
    }
    httplib::Client client(argv[1], std::atoi(argv[2]));
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const std::string request = wire_sample::request_for(argv[3]).dump();
    std::vector<double> times(static_cast<size_t>(count));
    const double started = now_ms();
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ms();
        auto reply = client.Post("/query", request, "application/json");
        if (!reply || reply->status != 200 || reply->body.empty()) {
            std::fprintf(stderr, "query %d failed\n", i + 1);
            return 1;
        }
        times[static_cast<size_t>(i)] = now_ms() - t0;
    }
    const double total = now_ms() - started;
    std::sort(times.begin(), times.end());
    auto at = [&](double p) { return times[std::max(0, static_cast<int>(std::ceil(p * count)) - 1)]; };
    std::printf("%d %.3f %.3f %.3f\n", count, total, at(0.50), at(0.99));
    return 0;
}
