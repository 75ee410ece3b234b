// SHA-1 (FIPS 180-1), computed incrementally: construct, update with byte runs in order, finish.
// Blocks go through the CPU's SHA instructions where it has them, otherwise through portable code;
// both give the same digest.
#pragma once
#include <cstddef>
#include <cstdint>

namespace content {

enum class sha1_path { automatic, portable, sha_ni };

// Whether this CPU (and the system, for the XMM state) can run the SHA-instruction path.
bool sha1_ni_available();

class sha1 {
public:
    // automatic picks sha_ni where available. Asking for sha_ni on a CPU without it gives portable.
    explicit sha1(sha1_path path = sha1_path::automatic);

    void update(const void* bytes, size_t count);
    void finish(unsigned char digest[20]);

    // The path this computation uses.
    sha1_path path() const { return path_; }

    using block_function = void (*)(uint32_t state[5], const unsigned char* blocks, size_t count);

private:
    uint32_t state_[5];
    uint64_t total_ = 0;         // bytes fed so far
    unsigned char pending_[64];  // the start of an incomplete block
    size_t pending_count_ = 0;
    sha1_path path_;
    block_function blocks_;
};

// Block functions of the two paths: count whole 64-byte blocks.
void sha1_blocks_portable(uint32_t state[5], const unsigned char* blocks, size_t count);
void sha1_blocks_sha_ni(uint32_t state[5], const unsigned char* blocks, size_t count);

}  // namespace content
