// SHA-1 blocks in plain C++, for every CPU: a 16-word rolling message schedule.
#include "sha1.h"

namespace content {
namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined; the rounds use 1, 5 and 30.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be(const unsigned char* p) {
    // Each byte is widened to uint32_t before its shift: left as a promoted int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

void sha1_blocks_portable(uint32_t state[5], const unsigned char* blocks, size_t count) {
    for (; count; --count, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

#define HOLLET_W(i) \
    ((i) < 16       \
         ? w[i]     \
         : (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1)))
#define HOLLET_STEP(f, k, i, a, b, c, d, e) \
    e += rol(a, 5) + (f) + k + HOLLET_W(i); \
    b = rol(b, 30);
#define HOLLET_FIVE(F, k, i)                         \
    HOLLET_STEP(F(b, c, d), k, i, a, b, c, d, e)     \
    HOLLET_STEP(F(a, b, c), k, i + 1, e, a, b, c, d) \
    HOLLET_STEP(F(e, a, b), k, i + 2, d, e, a, b, c) \
    HOLLET_STEP(F(d, e, a), k, i + 3, c, d, e, a, b) \
    HOLLET_STEP(F(c, d, e), k, i + 4, b, c, d, e, a)
#define HOLLET_CH(x, y, z) ((x & (y ^ z)) ^ z)
#define HOLLET_PARITY(x, y, z) (x ^ y ^ z)
#define HOLLET_MAJ(x, y, z) ((x & y) | (z & (x | y)))

        HOLLET_FIVE(HOLLET_CH, 0x5A827999u, 0)
        HOLLET_FIVE(HOLLET_CH, 0x5A827999u, 5)
        HOLLET_FIVE(HOLLET_CH, 0x5A827999u, 10)
        HOLLET_FIVE(HOLLET_CH, 0x5A827999u, 15)
        HOLLET_FIVE(HOLLET_PARITY, 0x6ED9EBA1u, 20)
        HOLLET_FIVE(HOLLET_PARITY, 0x6ED9EBA1u, 25)
        HOLLET_FIVE(HOLLET_PARITY, 0x6ED9EBA1u, 30)
        HOLLET_FIVE(HOLLET_PARITY, 0x6ED9EBA1u, 35)
        HOLLET_FIVE(HOLLET_MAJ, 0x8F1BBCDCu, 40)
        HOLLET_FIVE(HOLLET_MAJ, 0x8F1BBCDCu, 45)
        HOLLET_FIVE(HOLLET_MAJ, 0x8F1BBCDCu, 50)
        HOLLET_FIVE(HOLLET_MAJ, 0x8F1BBCDCu, 55)
        HOLLET_FIVE(HOLLET_PARITY, 0xCA62C1D6u, 60)
        HOLLET_FIVE(HOLLET_PARITY, 0xCA62C1D6u, 65)
        HOLLET_FIVE(HOLLET_PARITY, 0xCA62C1D6u, 70)
        HOLLET_FIVE(HOLLET_PARITY, 0xCA62C1D6u, 75)

#undef HOLLET_W
#undef HOLLET_STEP
#undef HOLLET_FIVE
#undef HOLLET_CH
#undef HOLLET_PARITY
#undef HOLLET_MAJ

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

}  // namespace content
