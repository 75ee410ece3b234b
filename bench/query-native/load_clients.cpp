/*
 * Loads a local query server from several threads and boils the timings down to one set of
 * figures. Each thread writes its latencies to its own vector and shares just the failure counter,
 * so the vectors need no lock; they are merged and sorted after every thread has joined.
 */
#include "load_clients.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

load_figures run_load(int port, const std::vector<std::string>& bodies, int clients, int requests,
                      double max_seconds) {
    using clock_type = std::chrono::steady_clock;
    const auto start = clock_type::now();
    const auto deadline =
        start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(max_seconds));
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(5, 0);
            std::vector<double>& mine = latencies[static_cast<std::size_t>(t)];
            mine.reserve(static_cast<std::size_t>(requests / clients + 1));
            // Striding by the client count splits the requests without a shared counter: with 4
            // clients, client 1 sends numbers 1, 5, 9. The deadline is checked before a send, so a
            // request under way still finishes.
            for (int i = t; i < requests && clock_type::now() < deadline; i += clients) {
                const auto sent = clock_type::now();
                auto res = client.Post("/query", bodies[static_cast<std::size_t>(i) % bodies.size()],
                                       "application/json");
                if (!res || res->status != 200) ++failed;
                // Failed requests are timed too, so they count in the percentiles.
                mine.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - sent).count());
            }
        });
    for (std::thread& t : threads) t.join();

    load_figures figures;
    figures.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    figures.requests = static_cast<int>(all.size());
    figures.failed = failed.load();
    if (!all.empty()) {
        figures.p50_us = all[all.size() / 2];
        // With 200 samples this picks index 198.
        figures.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return figures;
}
