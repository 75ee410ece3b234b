// Prints how fast queryd indexes files and answers queries on loopback, each beside its floor:
// indexing beside sha1sum of the same files and OpenSSL's one-core SHA-1 rate times the cores in
// use, serving beside a plain cpp-httplib server that answers a fixed body, at 4 and 16 clients.
// Ends with three ratios, queryd's figure over its floor's (higher is better).
#include "common/sample_request.h"
#include "common/sha1_digest.h"
#include "load_clients.h"
#include "queryd/catalogue.h"
#include "queryd/identify_pool.h"

#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const char usage_text[] =
    "usage: query_bench [--catalogue-rows N] [FILES [MIB_PER_FILE [REQUESTS]]]\n"
    "  Indexes FILES generated files of MIB_PER_FILE MiB (64 and 4) with queryd, beside sha1sum\n"
    "  and OpenSSL's SHA-1 rate; then sends REQUESTS queries (20000) from 4 and from 16 clients\n"
    "  to queryd and to a plain server answering a fixed body. --catalogue-rows N also times\n"
    "  answers from a catalogue of N generated rows.\n";

// In seconds.
constexpr double max_load_seconds = 60;  // each load run stops here even when not done

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Accepts a whole decimal number from 1 to `limit`. "64x", an empty text, 0 and an overflowing
// number are refused, and `out` then keeps its old value, which is how the defaults in main
// survive. `limit` has to fit an int, since the cast comes after the check.
bool parse_count(const char* text, long long limit, int& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > limit) return false;
    out = static_cast<int>(value);
    return true;
}

// Builds the null-terminated array that the exec calls take. The pointers lead into the strings of
// `argv`, so that vector must outlive the result and stay unchanged.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Runs a program with its output going nowhere; its exit status, -1 when it did not exit.
int run_quietly(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output alone is redirected; error messages of the program still reach the
        // terminal.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args = c_argv(argv);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that could not be started shows up as 127, from the child's _exit, so callers need
    // only compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server started for the run, whose first line names its port; stopped when destroyed.
class child_server {
public:
    // Starts the program and waits up to ten seconds for its first line. Nothing is thrown on
    // failure: port() stays 0, which callers must check. The program is run by execv, which does
    // not search PATH, so argv[0] has to be a path.
    explicit child_server(const std::vector<std::string>& argv) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> args = c_argv(argv);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its copy of the write end, so a child that dies early gives an end
        // of file here instead of a wait for the full deadline.
        std::string line;
        const auto deadline = clock_type::now() + std::chrono::seconds(10);
        char c;
        while (clock_type::now() < deadline) {
            // The short poll lets the loop look at the deadline ten times a second even when the
            // child prints nothing.
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            // Reading byte by byte stops exactly at the end of the first line.
            if (::read(out[0], &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        ::close(out[0]);
        const std::size_t colon = line.rfind(':');
        if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos)
            port_ = std::atoi(line.c_str() + colon + 1);
    }
    // Waits for the child to exit after the signal, so no server is still running or left as a
    // zombie once the object is gone. A pid of -1 or 0 must not reach kill, where it would address
    // a whole group of processes.
    ~child_server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and reap the same process twice.
    child_server(const child_server&) = delete;
    child_server& operator=(const child_server&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// SHA-1 bytes per second from `openssl speed`, on one core or summed over `processes` run at
// once; 0 when it cannot be had.
double openssl_sha1_rate(unsigned processes = 1) {
    std::string command = "openssl speed -mr -seconds 2 -bytes 1048576 -evp sha1";
    if (processes > 1) command += " -multi " + std::to_string(processes);
    // popen succeeds even when openssl is not installed, as it starts a shell; no result line
    // arrives then and the rate stays 0.
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return 0;
    double rate = 0;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        // +F:<n>:sha1:<bytes per second>; with -multi, each process's line comes after "Got: ".
        if (std::strncmp(line, "+F:", 3) == 0) {
            const char* last = std::strrchr(line, ':');
            // The last matching line wins. Lines that begin with "Got: " fail the prefix test
            // above, so a run with -multi ends with the combined figure.
            rate = last ? std::atof(last + 1) : 0;
        }
    }
    ::pclose(p);
    return rate;
}

// Any CID of the catalogue, for a query that is sure to find something. Empty when the database
// cannot be opened or holds no row; it is opened read-only, so a missing file is not created.
std::string known_cid_of(const std::string& db) {
    std::string cid;
    sqlite3* handle = nullptr;
    sqlite3_stmt* first = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, "SELECT cid FROM files LIMIT 1", -1, &first, nullptr) == SQLITE_OK &&
        sqlite3_step(first) == SQLITE_ROW)
        cid = reinterpret_cast<const char*>(sqlite3_column_text(first, 0));
    // The text has been copied by now, as finalizing frees the column's memory. Both calls accept
    // null, and a handle from a failed open still needs closing, so every path comes through here.
    sqlite3_finalize(first);
    sqlite3_close(handle);
    return cid;
}

void print_load(const char* who, int clients, const load_figures& f) {
    std::printf("  %-34s %2d clients: %8.0f requests/s, p50 %5.0f us, p99 %6.0f us, %d of %d failed\n", who,
                clients, f.per_second(), f.p50_us, f.p99_us, f.failed, f.requests);
}

// The SHA-1 of, say, "cid7". The same kind and number always give the same text, so the queries
// can name generated rows without keeping a list of them.
std::string generated_hex(const char* kind, int n) {
    sha1_digest d;
    const std::string text = std::string(kind) + std::to_string(n);
    d.update(text.data(), text.size());
    return d.finish_hex();
}

// A catalogue of `rows` generated rows, then answers from it: one client for the answer time,
// 16 for the rate. False when it could not be built or served.
bool time_large_catalogue(const fs::path& folder, int rows, int requests) {
    const std::string db = (folder / "large.db").string();
    std::string error;
    auto started = clock_type::now();
    {
        // All rows go in between one begin and one commit. The block ends the catalogue's life
        // before queryd opens the same file.
        std::unique_ptr<catalogue> cat = catalogue::open(db, catalogue::access::read_write, error);
        if (!cat || !cat->begin(error)) return false;
        for (int i = 0; i < rows; ++i) {
            catalogue::entry row{"/generated/" + std::to_string(i), generated_hex("cid", i),
                                 generated_hex("gcid", i), 1000u + static_cast<unsigned>(i),
                                 "file" + std::to_string(i)};
            if (!cat->put(row, error)) return false;
        }
        if (!cat->commit(error)) return false;
    }
    std::printf("catalogue of %d generated rows built in %.1f s\n", rows, seconds_since(started));

    child_server queryd({QUERYD_PATH, "serve", "--db", db, "--listen", "127.0.0.1:0"});
    if (queryd.port() == 0) return false;
    // A fixed seed asks for the same rows on each run with the same row count, which keeps runs
    // comparable.
    std::mt19937 pick(12345);
    std::vector<std::string> bodies;
    for (int i = 0; i < 1000; ++i)
        bodies.push_back(
            wire_sample::request_for(generated_hex("cid", static_cast<int>(pick() % rows))).dump());
    // One body in 1001 names a CID that is not expected in the catalogue, so nearly all answers
    // are hits.
    bodies.push_back(wire_sample::request_for(std::string(40, '0')).dump());
    // The lone client gets a quarter of the requests: 5000 of the default 20000.
    const load_figures one = run_load(queryd.port(), bodies, 1, requests / 4, max_load_seconds);
    std::printf(
        "  answer time at %d rows, 1 client:   p50 %.0f us, p99 %.0f us (%.0f requests/s, %d failed)\n", rows,
        one.p50_us, one.p99_us, one.per_second(), one.failed);
    const load_figures many = run_load(queryd.port(), bodies, 16, requests, max_load_seconds);
    print_load("queryd, generated catalogue", 16, many);
    return true;
}

}  // namespace

// Exit status 0 means everything ran and no request counted in `failures` failed, 1 that a step or
// request failed, and 2 that the arguments were unusable.
int main(int argc, char** argv) {
    int files = 64, mib = 4, requests = 20000, catalogue_rows = 0;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (a == "--catalogue-rows") {
            if (i + 1 >= argc || !parse_count(argv[++i], 100000000, catalogue_rows)) {
                std::fprintf(stderr, "query_bench: --catalogue-rows needs a positive number\n%s", usage_text);
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A negative count such as -5 ends here as an unknown option; a lone "-" goes on as a
            // positional argument and fails as a count.
            std::fprintf(stderr, "query_bench: unknown option %s\n%s", a.c_str(), usage_text);
            return 2;
        } else {
            positional.push_back(argv[i]);
        }
    }
    // Slot and limit at the same index belong to the positional argument at that index, so the
    // order must match the usage text. Each limit fits an int, as parse_count needs.
    int* slots[] = {&files, &mib, &requests};
    const long long limits[] = {100000, 4096, 100000000};
    if (positional.size() > 3) {
        std::fprintf(stderr, "query_bench: too many arguments\n%s", usage_text);
        return 2;
    }
    for (std::size_t i = 0; i < positional.size(); ++i)
        if (!parse_count(positional[i], limits[i], *slots[i])) {
            std::fprintf(stderr, "query_bench: %s is not a usable count\n%s", positional[i], usage_text);
            return 2;
        }

    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/query-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    // Declared ahead of the servers, so it is destroyed after them: they have stopped before their
    // files go. It also covers the early returns below, and the error code keeps a failed removal
    // from throwing in a destructor.
    struct remove_folder {
        fs::path path;
        ~remove_folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{folder};

    fs::create_directories(folder / "files");
    std::vector<std::string> paths;
    std::string block(1 << 20, '\0');
    // i * 131 alone would repeat every 256 bytes; the added i >> 9 shifts the pattern by one every
    // 512 bytes.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int f = 0; f < files; ++f) {
        paths.push_back((folder / "files" / ("f" + std::to_string(f))).string());
        std::ofstream out(paths.back(), std::ios::binary);
        for (int m = 0; m < mib; ++m) {
            // Stamps file and block number into the first two bytes so that contents differ. Both
            // wrap at 256: file 256 equals file 0, while the default 64 files are all distinct.
            block[0] = static_cast<char>(f);
            block[1] = static_cast<char>(m);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const double total_mib = static_cast<double>(files) * mib;
    const std::string db = (folder / "c.db").string();

    // Indexing: queryd, then sha1sum of the same files, then OpenSSL's rate on one core.
    auto start = clock_type::now();
    if (run_quietly({QUERYD_PATH, "index", "--db", db, (folder / "files").string()}) != 0) {
        std::fprintf(stderr, "query_bench: queryd index failed\n");
        return 1;
    }
    // The time covers the whole queryd process, start-up included. 64 files of 4 MiB done in half
    // a second give 512 MiB/s.
    const double index_rate = total_mib / seconds_since(start);
    const unsigned cores = hashing_threads(static_cast<std::size_t>(files));
    std::printf("index: %d files, %.0f MiB\n", files, total_mib);
    std::printf("  queryd index (%u hashing threads):  %8.1f MiB/s\n", cores, index_rate);

    std::vector<std::string> sha1sum = {"sha1sum"};
    sha1sum.insert(sha1sum.end(), paths.begin(), paths.end());
    start = clock_type::now();
    if (run_quietly(sha1sum) == 0)
        std::printf("  sha1sum, the same files:            %8.1f MiB/s\n", total_mib / seconds_since(start));
    else
        std::printf("  sha1sum, the same files:            not available\n");
    const double one_core = openssl_sha1_rate() / (1024.0 * 1024.0);
    // An ideal in which every hashing thread reaches the one-core rate: 900 MiB/s on 8 threads
    // makes 7200, and indexing at 3600 would be a ratio of 0.50. It stays 0 without openssl, which
    // turns the ratio into n/a at the end.
    const double index_floor = one_core * cores;
    if (one_core > 0)
        std::printf("  openssl speed sha1, one core:       %8.1f MiB/s; times %u cores: %.1f MiB/s\n",
                    one_core, cores, index_floor);
    else
        std::printf("  openssl speed sha1:                 not available\n");
    // What the cores give together right now, for reading the ratio on a shared machine.
    if (one_core > 0 && cores > 1)
        std::printf("  openssl speed sha1, %2u at once:     %8.1f MiB/s\n", cores,
                    openssl_sha1_rate(cores) / (1024.0 * 1024.0));

    // Serving: queryd and the plain server, both up at once, loaded in turn.
    child_server queryd({QUERYD_PATH, "serve", "--db", db, "--listen", "127.0.0.1:0"});
    // Needs the finished index run above, which filled the database.
    const std::string known_cid = known_cid_of(db);
    if (queryd.port() == 0 || known_cid.empty()) {
        std::fprintf(stderr, "query_bench: queryd serve did not start\n");
        return 1;
    }
    // Half the queries name a file of the catalogue, half one it does not have.
    const std::vector<std::string> bodies = {wire_sample::request_for(known_cid).dump(),
                                             wire_sample::request_for(std::string(40, '0')).dump()};
    std::string fixed_body;
    {
        httplib::Client client("127.0.0.1", queryd.port());
        auto res = client.Post("/query", bodies[0], "application/json");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "query_bench: queryd did not answer\n");
            return 1;
        }
        // Taken from the answer to bodies[0], the known CID, so the plain server sends the size of
        // a hit to every query.
        fixed_body = res->body;  // the plain server answers as much as queryd does
    }
    const std::string body_file = (folder / "fixed_body.json").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // plain server reads it.
    std::ofstream(body_file, std::ios::binary) << fixed_body;
    child_server plain({FIXED_BODY_SERVER_PATH, body_file});
    if (plain.port() == 0) {
        std::fprintf(stderr, "query_bench: the plain server did not start\n");
        return 1;
    }

    std::printf("serve: %d requests per run on loopback, kept-alive connections\n", requests);
    double serve_ratio[2] = {0, 0};
    const int client_counts[2] = {4, 16};
    int failures = 0;
    for (int k = 0; k < 2; ++k) {
        // Both servers are measured back to back at each client count, so a ratio compares two
        // runs made close together. With two bodies and an even number of clients, each client
        // repeats a single body: even-numbered clients send the known CID, odd-numbered ones the
        // unknown.
        const load_figures ours =
            run_load(queryd.port(), bodies, client_counts[k], requests, max_load_seconds);
        const load_figures floor =
            run_load(plain.port(), bodies, client_counts[k], requests, max_load_seconds);
        print_load("queryd", client_counts[k], ours);
        print_load("plain server, fixed body", client_counts[k], floor);
        failures += ours.failed + floor.failed;
        // 0 stands for a floor that could not be measured.
        serve_ratio[k] = floor.per_second() > 0 ? ours.per_second() / floor.per_second() : 0;
    }

    // Runs after the paired measurements, so its load cannot disturb them. A failure is counted
    // instead of returned at once, so the ratios are still printed.
    if (catalogue_rows > 0 && !time_large_catalogue(folder, catalogue_rows, requests)) {
        std::fprintf(stderr, "query_bench: the generated catalogue could not be built or served\n");
        ++failures;
    }

    std::printf("serve ratio at 4 clients: %.2f\n", serve_ratio[0]);
    std::printf("serve ratio at 16 clients: %.2f\n", serve_ratio[1]);
    if (index_floor > 0)
        std::printf("index ratio: %.2f\n", index_rate / index_floor);
    else
        std::printf("index ratio: n/a\n");
    return failures == 0 ? 0 : 1;
}
