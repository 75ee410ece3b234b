// The platform's plain floor for bench/query/run: the same sequential queries as the host sends,
// each exchanged on the program's own thread over one kept-alive connection (kept_connection.h).
// Prints: count total_ms p50_ms p99_ms.
//   floor_client HOST PORT CID COUNT
#include <winsock2.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "kept_connection.h"
#include "query_figures.h"
#include "sample_request.h"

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
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
    std::vector<double> times(static_cast<size_t>(count));
    {
        kept_connection connection(argv[1], argv[2]);
        const std::string request = connection.request_for(wire_sample::request_for(argv[3]).dump());
        std::string body;
        const double started = now_ms();
        for (int i = 0; i < count; ++i) {
            const double t0 = now_ms();
            if (!connection.exchange(request, body)) {
                std::fprintf(stderr, "query %d failed\n", i + 1);
                return 1;
            }
            times[static_cast<size_t>(i)] = now_ms() - t0;
        }
        print_figures(times, now_ms() - started);
    }
    WSACleanup();
    return 0;
}
