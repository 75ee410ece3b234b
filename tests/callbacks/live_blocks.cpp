/*
 * Forwards the global operator new and delete to malloc and free and keeps an atomic count of the
 * blocks not yet released.
 */
#include "live_blocks.h"
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> blocks{0};

}  // namespace

long live_blocks() { return blocks.load(); }

void* operator new(std::size_t size) {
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
