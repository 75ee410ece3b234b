// Prints how fast queryd indexes files and answers queries on loopback.
//   query_bench [FILES [MIB_PER_FILE [REQUESTS [CLIENTS]]]]
#include "common/sample_request.h"
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <csignal>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

int run_and_wait(const std::vector<std::string>& argv)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string request_body(const std::string& cid) { return wire_sample::request_for(cid).dump(); }

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 64;
    const int mib = argc > 2 ? std::atoi(argv[2]) : 4;
    const int requests = argc > 3 ? std::atoi(argv[3]) : 20000;
    const int clients = argc > 4 ? std::atoi(argv[4]) : 4;

    char pattern[] = "/tmp/query-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path folder = pattern;
    fs::create_directories(folder / "files");
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int f = 0; f < files; ++f) {
        std::ofstream out(folder / "files" / ("f" + std::to_string(f)), std::ios::binary);
        for (int m = 0; m < mib; ++m) {
            block[0] = static_cast<char>(f);
            block[1] = static_cast<char>(m);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string db = (folder / "c.db").string();

    auto start = clock_type::now();
    if (run_and_wait({QUERYD_PATH, "index", "--db", db, (folder / "files").string()}) != 0) {
        std::fprintf(stderr, "index failed\n");
        return 1;
    }
    double index_s = seconds_since(start);
    double total_mib = static_cast<double>(files) * mib;
    std::printf("index: %d files, %.0f MiB in %.3f s: %.1f MiB/s, %.1f files/s\n", files, total_mib,
                index_s, total_mib / index_s, files / index_s);

    int out_pipe[2];
    if (::pipe(out_pipe) != 0)
        return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::execl(QUERYD_PATH, QUERYD_PATH, "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0",
                (char*)nullptr);
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    std::string line;
    char c;
    while (::read(out_pipe[0], &c, 1) == 1 && c != '\n')
        line += c;
    const int port = std::atoi(line.c_str() + line.rfind(':') + 1);

    // Half the queries name a file of the catalogue, half one it does not have.
    std::string known_cid;
    sqlite3* handle = nullptr;
    sqlite3_stmt* first = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, "SELECT cid FROM files LIMIT 1", -1, &first, nullptr) == SQLITE_OK &&
        sqlite3_step(first) == SQLITE_ROW)
        known_cid = reinterpret_cast<const char*>(sqlite3_column_text(first, 0));
    sqlite3_finalize(first);
    sqlite3_close(handle);
    const std::string bodies[] = {request_body(known_cid), request_body(std::string(40, '0'))};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failed{0};
    start = clock_type::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int i = t; i < requests; i += clients) {
                auto sent = clock_type::now();
                auto res = client.Post("/query", bodies[i % 2], "application/json");
                if (!res || res->status != 200)
                    ++failed;
                latencies[static_cast<std::size_t>(t)].push_back(seconds_since(sent) * 1e6);
            }
        });
    for (std::thread& t : threads)
        t.join();
    double serve_s = seconds_since(start);
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    std::printf("serve: %d requests, %d clients in %.3f s: %.0f requests/s, p50 %.0f us, p99 %.0f us, "
                "%d failed\n",
                requests, clients, serve_s, requests / serve_s, all[all.size() / 2],
                all[all.size() * 99 / 100], failed.load());

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(folder);
    return failed.load() == 0 ? 0 : 1;
}
