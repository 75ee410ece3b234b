// SHA-1 blocks through the CPU's SHA instructions. Only this function is compiled for them, so
// nothing else in the module can pick them up; callers check sha1_ni_available() first.
#include "sha1.h"
#include <immintrin.h>

namespace content {

// Four rounds per group, twenty groups. The schedule words of group g are
// W[g] = msg2(msg1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]); E for a group comes from A four rounds back.
#define HOLLET_LOAD(n) \
    w##n = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * n)), byte_swap);
// Turns the register that holds the words of four groups back into those of the next group. Only
// the last four groups are kept, so n must name the oldest register and n1, n2, n3 the following
// ones in age order. For group 4 that is (0, 1, 2, 3): w0 stops being W[0] and becomes W[4].
#define HOLLET_SCHEDULE(n, n1, n2, n3) \
    w##n = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w##n, w##n1), w##n2), w##n3);
// sha1nexte rotates the A held in previous by 30 and adds it to the top word, so previous has to
// be read before this group's abcd replaces it. The immediate f, 0 to 3, picks the round function
// and constant for the four rounds.
#define HOLLET_ROUNDS(n, f)                       \
    e_next = _mm_sha1nexte_epu32(previous, w##n); \
    previous = abcd;                              \
    abcd = _mm_sha1rnds4_epu32(abcd, e_next, f);

__attribute__((target("sse2,ssse3,sse4.1,sha"), force_align_arg_pointer)) void sha1_blocks_sha_ni(
    uint32_t state[5], const unsigned char* blocks, size_t count) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; count; --count, blocks += 64) {
        const __m128i abcd_start = abcd;
        const __m128i e_start = e;
        __m128i w0, w1, w2, w3, e_next, previous;

        HOLLET_LOAD(0)
        previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, w0), 0);
        HOLLET_LOAD(1)
        HOLLET_ROUNDS(1, 0)
        HOLLET_LOAD(2)
        HOLLET_ROUNDS(2, 0)
        HOLLET_LOAD(3)
        HOLLET_ROUNDS(3, 0)
        HOLLET_SCHEDULE(0, 1, 2, 3)
        HOLLET_ROUNDS(0, 0)

        HOLLET_SCHEDULE(1, 2, 3, 0)
        HOLLET_ROUNDS(1, 1)
        HOLLET_SCHEDULE(2, 3, 0, 1)
        HOLLET_ROUNDS(2, 1)
        HOLLET_SCHEDULE(3, 0, 1, 2)
        HOLLET_ROUNDS(3, 1)
        HOLLET_SCHEDULE(0, 1, 2, 3)
        HOLLET_ROUNDS(0, 1)
        HOLLET_SCHEDULE(1, 2, 3, 0)
        HOLLET_ROUNDS(1, 1)

        HOLLET_SCHEDULE(2, 3, 0, 1)
        HOLLET_ROUNDS(2, 2)
        HOLLET_SCHEDULE(3, 0, 1, 2)
        HOLLET_ROUNDS(3, 2)
        HOLLET_SCHEDULE(0, 1, 2, 3)
        HOLLET_ROUNDS(0, 2)
        HOLLET_SCHEDULE(1, 2, 3, 0)
        HOLLET_ROUNDS(1, 2)
        HOLLET_SCHEDULE(2, 3, 0, 1)
        HOLLET_ROUNDS(2, 2)

        HOLLET_SCHEDULE(3, 0, 1, 2)
        HOLLET_ROUNDS(3, 3)
        HOLLET_SCHEDULE(0, 1, 2, 3)
        HOLLET_ROUNDS(0, 3)
        HOLLET_SCHEDULE(1, 2, 3, 0)
        HOLLET_ROUNDS(1, 3)
        HOLLET_SCHEDULE(2, 3, 0, 1)
        HOLLET_ROUNDS(2, 3)
        HOLLET_SCHEDULE(3, 0, 1, 2)
        HOLLET_ROUNDS(3, 3)

        e = _mm_sha1nexte_epu32(previous, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#undef HOLLET_LOAD
#undef HOLLET_SCHEDULE
#undef HOLLET_ROUNDS

}  // namespace content
