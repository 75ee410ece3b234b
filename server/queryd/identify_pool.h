#pragma once
#include "queryd/file_identity.h"
#include "queryd/file_walk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// How many threads hash a list of this many files: one per usable core, never more than there
// are files.
unsigned hashing_threads(std::size_t files);

// Identifies the files of a list on several threads, each file read once by one thread, and
// hands the results back in list order, so that the catalogue is written in the same order as
// by a single reader.
class identify_pool {
public:
    identify_pool(const std::vector<found_file>& files, unsigned threads);
    identify_pool(const identify_pool&) = delete;
    identify_pool& operator=(const identify_pool&) = delete;
    // Stops handing out files and waits for the threads, each finishing the file it has.
    ~identify_pool();

    // The next file's result in list order, waiting at most `wait` for it; false on timeout.
    bool next(identify_result& out, std::chrono::milliseconds wait);
    // Bytes hashed so far over all threads, for the progress display.
    std::uint64_t bytes_hashed() const { return bytes_.load(std::memory_order_relaxed); }

private:
    void work();

    const std::vector<found_file>& files_;
    std::atomic<std::size_t> next_file_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<std::optional<identify_result>> results_;
    std::size_t delivered_ = 0;
    std::vector<std::thread> threads_;
};
