/*
 * Helpers that let the server tests make scratch files, run programs as child processes and
 * compute reference digests. Both ways of starting a program fork and then exec: run_program sends
 * the child's output to files and waits for its end, while running_server keeps a pipe to the
 * child just until the first line has arrived. expect_cli_case builds on run_program and turns the
 * captured result into test expectations.
 */
#include "test_support.h"

#include "common/sha1_digest.h"
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hollet-server-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards pattern
    // holds the name of the folder that was made.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing it; an exception
    // leaving a destructor would end the whole test process.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string patterned_bytes(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    // The added 1 keeps seed 0 from starting at state 0, which the xor steps below could never
    // leave. With seed 0, x starts at 1, becomes 0x42021 after one round, and the first byte is
    // its low byte, 0x21.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

static std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

static std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers lead into argv's own strings, so argv must stay alive and unchanged until execv
    // has been called.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

run_result run_program(const std::vector<std::string>& argv) {
    temp_folder capture;
    const std::string out_path = capture / "out", err_path = capture / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Output goes to files and not to pipes, so a child that prints a lot cannot block on a
        // full pipe while the parent sits in waitpid.
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // argv[0] must be a path, as execv does not search PATH. It returns just on failure; _exit
        // then gives status 127 without running destructors in the child, where capture's would
        // delete the folder the parent still reads.
        std::vector<char*> args = c_argv(argv);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run_result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Both files must be read before the return, when capture's destructor removes them.
    result.out = read_all(out_path);
    result.err = read_all(err_path);
    return result;
}

std::string sha1sum_of(const std::string& path) {
    std::string command = "sha1sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char digest[41] = {};
    // The output starts with 40 hex digits and goes on with the file name, so reading stops at 40.
    // If sha1sum cannot read the file it prints no digest, and the result is empty.
    std::size_t got = std::fread(digest, 1, 40, pipe);
    ::pclose(pipe);
    std::string text(digest, got);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string sha1_of_ranges(const std::string& path,
                           const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    std::ifstream in(path, std::ios::binary);
    sha1_digest digest;
    // The ranges are hashed in list order as one stream: {0,4} and {8,4} give the digest of bytes
    // 0 to 3 followed by 8 to 11. A range that runs past the end of the file throws, so a
    // shortened sample never yields a digest.
    for (auto [offset, length] : ranges) {
        std::string bytes(length, '\0');
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(bytes.data(), static_cast<std::streamsize>(length));
        if (in.gcount() != static_cast<std::streamsize>(length))
            throw std::runtime_error("short sample in " + path);
        digest.update(bytes.data(), bytes.size());
    }
    return digest.finish_hex();
}

running_server::running_server(const std::string& db, const std::string& listen) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        std::vector<std::string> argv = {QUERYD_PATH, "serve", "--db", db, "--listen", listen};
        std::vector<char*> args = c_argv(argv);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The first line names the port; wait for it, but not forever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
        // Polling in slices of 100 ms brings the loop back to the deadline check even when the
        // child prints nothing.
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        // A child that exits early makes read return 0, which ends the wait before the deadline.
        // That works because the parent has closed its own copy of the write end above.
        if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
        first_line_ += c;
    }
    ::close(pipe_fds[0]);
    std::size_t colon = first_line_.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(first_line_.c_str() + colon + 1);
}

int running_server::stop(int signal_number, int timeout_ms) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal_number);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once the child is reaped the system may reuse its id, so it is forgotten here and
            // neither a second stop nor the destructor can signal another process.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout pid_ is kept, which lets the destructor still find and kill the child.
    return -1;
}

running_server::~running_server() {
    // stop() returns -1 both for a timeout and for a child ended by a signal. The second look at
    // pid_ tells them apart: it is still positive just after a timeout, and then SIGKILL follows.
    if (pid_ > 0 && stop() == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

run_result expect_cli_case(const std::string& program, const cli_case& c) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run_result run = run_program(argv);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty expectation needs its own branch, since an empty prefix would match whatever was
    // printed.
    if (c.out_starts.empty())
        EXPECT_EQ(run.out, "");
    else
        EXPECT_EQ(run.out.compare(0, c.out_starts.size(), c.out_starts), 0) << run.out;
    if (c.err_has.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    return run;
}
