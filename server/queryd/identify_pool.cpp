/*
 * Worker threads claim files by a shared counter, hash them outside the lock and store each result
 * in the slot of its index. The single consumer takes the slots in list order, so a fast later
 * file waits in its slot. The file list is held by reference and must outlive the pool unchanged.
 */
#include "queryd/identify_pool.h"

#include "queryd/usable_cores.h"

#include <algorithm>
#include <exception>

unsigned hashing_threads(std::size_t files) {
    // With 8 cores, 3 files give 3 threads and 0 files still give 1, which finds nothing and ends.
    const std::size_t cores = usable_cores();
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min(cores, files)));
}

identify_pool::identify_pool(const std::vector<found_file>& files, unsigned threads)
    : files_(files), results_(files.size()) {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

identify_pool::~identify_pool() {
    stopping_ = true;
    for (std::thread& t : threads_) t.join();
}

void identify_pool::work() {
    while (!stopping_) {
        const std::size_t index = next_file_.fetch_add(1);
        if (index >= files_.size()) return;
        identify_result result;
        try {
            result = identify_file(files_[index].path, [this](std::uint64_t count) {
                bytes_.fetch_add(count, std::memory_order_relaxed);
            });
        } catch (const std::exception& e) {
            // Out of memory, most likely: that file is skipped with the reason, the rest go on.
            result.status = identify_status::failed;
            result.error = e.what();
        }
        std::lock_guard<std::mutex> hold(lock_);
        results_[index] = std::move(result);
        // Only the slot the consumer is waiting for needs a wake-up; it finds later ones filled
        // when it gets there.
        if (index == delivered_) done_.notify_all();
    }
}

bool identify_pool::next(identify_result& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(lock_);
    // Also false, at once, when every result has been handed out, so a caller that retries until
    // true must ask no more than once per file.
    if (delivered_ >= results_.size()) return false;
    if (!done_.wait_for(hold, wait, [this] { return results_[delivered_].has_value(); })) return false;
    out = std::move(*results_[delivered_]);
    results_[delivered_].reset();
    ++delivered_;
    return true;
}
