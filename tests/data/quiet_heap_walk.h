// Walks every heap of the process while the threads of a group wait, for cases whose threads
// free memory at the same time. Under the heap checker such a case runs with HOLLET_HEAP_CHECK=
// blocks (scripts/heap_check/wine): Wine 8 marks a freed block dead and fills it before it takes
// the heap's lock, so the checker's walk of the whole heap at every operation, made by one
// thread while another frees, reports blocks half filled ("free block overwritten", "invalid
// block tail") where nothing is wrong. The walk here comes at moments when no thread of the group
// touches the heap, and finds what that walk finds: a tail overwritten, a write into a block freed
// a little earlier, a broken free list.
#pragma once
#include <windows.h>
#include <condition_variable>
#include <mutex>
#include "tests/support/heap_walk.h"

class quiet_heap_walk {
public:
    explicit quiet_heap_walk(unsigned threads) : threads_(threads) {}

    // Waits until every thread of the group has come; the last one walks the heaps first.
    void meet() {
        std::unique_lock<std::mutex> hold(lock_);
        const unsigned round = round_;
        if (++arrived_ < threads_) {
            met_.wait(hold, [&] { return round_ != round; });
            return;
        }
        if (!every_heap_valid()) valid_ = false;
        ++walks_;
        arrived_ = 0;
        ++round_;
        met_.notify_all();
    }

    bool heaps_were_valid() const { return valid_; }
    unsigned walks() const { return walks_; }

private:
    const unsigned threads_;
    std::mutex lock_;
    std::condition_variable met_;
    unsigned arrived_ = 0, round_ = 0, walks_ = 0;
    bool valid_ = true;
};
