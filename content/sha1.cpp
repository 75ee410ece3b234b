/*
 * Computes SHA-1 over byte runs of any length. The constructor picks a block function by the CPU
 * check made at load; update hands it whole blocks directly and keeps a remainder below 64 bytes
 * in pending_. finish sends the padding through update too, which changes the state, so one object
 * serves for one digest.
 */
#include "sha1.h"
#include <cpuid.h>
#include <cstring>

namespace content {
namespace {

bool detect_sha_ni() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool sse2 = (d & (1u << 26)) != 0;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    if (!sse2 || !ssse3 || !sse41) return false;
    // An Intel CPU answers a leaf above its maximum with another leaf's data, so the bit tested
    // below would mean nothing.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 29)) != 0;
}

// Asked once, when the module loads: a function-local static would make the C++ runtime's guard
// lock, a kernel semaphore that outlives every unload of the add-in.
const bool sha_ni_detected = detect_sha_ni();

}  // namespace

// Reads false until this file's static initialization has run, which selects the portable path.
bool sha1_ni_available() { return sha_ni_detected; }

sha1::sha1(sha1_path path)
    : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, pending_{} {
    // An explicit request for sha_ni is checked as well, since running unsupported instructions
    // would fault.
    const bool ni = path != sha1_path::portable && sha1_ni_available();
    path_ = ni ? sha1_path::sha_ni : sha1_path::portable;
    blocks_ = ni ? sha1_blocks_sha_ni : sha1_blocks_portable;
}

void sha1::update(const void* bytes, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    total_ += count;
    if (pending_count_) {
        size_t take = 64 - pending_count_;
        if (take > count) take = count;
        std::memcpy(pending_ + pending_count_, p, take);
        pending_count_ += take;
        p += take;
        count -= take;
        // The block is still incomplete, so all the input has been taken.
        if (pending_count_ < 64) return;
        blocks_(state_, pending_, 1);
        pending_count_ = 0;
    }
    if (count >= 64) {
        blocks_(state_, p, count / 64);
        p += count & ~size_t(63);
        count &= 63;
    }
    if (count) {
        std::memcpy(pending_, p, count);
        pending_count_ = count;
    }
}

void sha1::finish(unsigned char digest[20]) {
    // Taken before the padding passes through update, which adds to total_.
    const uint64_t bits = total_ * 8;
    // The longest padding is 64 bytes, for 56 pending, plus 8 for the bit count. With 3 pending,
    // pad is 53 and 3 + 53 + 8 fills one block.
    unsigned char tail[72] = {0x80};
    // Pad with 0x80 and zeros to 56 bytes mod 64, then the bit count, big-endian.
    size_t pad = (pending_count_ < 56 ? 56 : 120) - pending_count_;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // Ends on a block boundary, so nothing stays pending and state_ is final.
    update(tail, pad + 8);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<unsigned char>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(state_[i]);
    }
}

}  // namespace content
