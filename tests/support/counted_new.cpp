/*
 * Wraps malloc and free with a block count and a countdown that fail_new_after sets and new_failed
 * clears.
 */
#include "counted_new.h"
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> blocks{0};
std::atomic<long> left{0};
std::atomic<bool> failed{false};

}  // namespace

long live_blocks() { return blocks.load(); }

void fail_new_after(long n) {
    failed = false;
    left = n > 0 ? n : 0;
}

bool new_failed() {
    left = 0;
    return failed.exchange(false);
}

void* operator new(std::size_t size) {
    // Armed with 2, the first call leaves 1 and the second reaches 0 and throws.
    if (left > 0 && --left == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would throw below.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++blocks;
    return p;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    --blocks;
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
