#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
// Bytes that differ from position to position, so a sample read at the wrong offset shows.
std::string patterned_bytes(std::size_t count, unsigned seed);

struct run_result {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs a program with arguments and waits for it; stdout and stderr are captured.
run_result run_program(const std::vector<std::string>& argv);

// One command line of a program and what it must give back.
struct cli_case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // what stdout begins with ("" : stdout stays empty)
    std::string err_has;     // what stderr holds ("" : stderr stays empty)
};

// Runs program with the case's arguments and checks status, stdout and stderr; the run is
// returned for any further checks.
run_result expect_cli_case(const std::string& program, const cli_case& c);

// `sha1sum`'s digest of a file, upper-cased: an outside reference for the GCID.
std::string sha1sum_of(const std::string& path);
// SHA-1 over byte ranges of a file, upper-case hex.
std::string sha1_of_ranges(const std::string& path,
                           const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);

// A `queryd serve` started for a test; stopped with SIGTERM when destroyed.
class running_server {
public:
    explicit running_server(const std::string& db, const std::string& listen = "127.0.0.1:0");
    ~running_server();
    running_server(const running_server&) = delete;
    running_server& operator=(const running_server&) = delete;

    int port() const { return port_; }
    const std::string& first_line() const { return first_line_; }
    // Sends the signal and waits up to timeout_ms; returns the exit status, -1 if it did not stop.
    int stop(int signal_number = 15 /* SIGTERM */, int timeout_ms = 5000);

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string first_line_;
};
