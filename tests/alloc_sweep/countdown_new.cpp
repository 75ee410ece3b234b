// Every form of the global operator new and delete, replaced for this executable only. Memory
// comes from the C runtime; the countdown decides which allocation comes back empty. Only the
// thread that armed it is counted, so nothing another thread does shifts a step.
#include "countdown_new.h"
#include <windows.h>
#include <malloc.h>
#include <cstdlib>
#include <new>

namespace alloc_sweep {
namespace {

// Sends each request for memory through one check of the countdown before the C runtime is asked.
// The throwing forms are built on the noexcept ones, so a request is counted once whichever
// operator it came through. fail_allocation arms the shared state and stop_failing disarms it.
// Plain and aligned blocks come from different runtime functions, and each delete must hand its
// block back to the matching one.
failure_countdown state;

// False when this allocation is to fail.
bool may_allocate() { return !state.fails(); }

// A request for 0 bytes becomes 1, because malloc may answer 0 with null and that would look like
// a failure.
void* allocate(std::size_t size) noexcept {
    if (!may_allocate()) return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
    if (!may_allocate()) return nullptr;
    return _aligned_malloc(size ? size : 1, static_cast<std::size_t>(align));
}

// A countdown failure and a real shortage both arrive as null and throw at once; there is no
// second try that would use up another step.
void* allocate_or_throw(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t align) {
    if (void* p = allocate_aligned(size, align)) return p;
    throw std::bad_alloc();
}

}  // namespace

void fail_allocation(unsigned long n, failure_mode mode) { state.arm(n, mode); }

bool stop_failing() { return state.disarm(); }

}  // namespace alloc_sweep

using alloc_sweep::allocate;
using alloc_sweep::allocate_aligned;
using alloc_sweep::allocate_aligned_or_throw;
using alloc_sweep::allocate_or_throw;

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
// The nothrow forms hand the null on to the caller, so code that tests for it is exercised as
// well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow deletes are what the language calls when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Blocks from _aligned_malloc must go back through _aligned_free; passing one to free would
// corrupt the heap.
void operator delete(void* p, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { _aligned_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { _aligned_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { _aligned_free(p); }
