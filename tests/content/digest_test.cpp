// SHA-1 on both block paths, MD5, base64 and the hexadecimal form, against published vectors and
// the system's own CryptoAPI.
#include <gtest/gtest.h>
#include <cpuid.h>
#include <string>
#include <vector>
#include "content/base64.h"
#include "content/md5.h"
#include "content/sha1.h"
#include "content/text_conversions.h"
#include "crypto_reference.h"

namespace {

using content::sha1_path;

// Feeds the bytes in runs of `chunk` (0: all at once).
std::string sha1_hex(sha1_path path, const std::string& bytes, size_t chunk = 0) {
    // The caller names the block path, so both can be run over the same bytes and compared.
    content::sha1 hash(path);
    if (chunk == 0) {
        hash.update(bytes.data(), bytes.size());
    } else {
        // The last run takes what is left: 200 bytes in runs of 64 go in as 64, 64, 64 and 8.
        for (size_t at = 0; at < bytes.size(); at += chunk)
            hash.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
    }
    unsigned char digest[20];
    hash.finish(digest);
    return content::bytes_to_hex(digest, 20);
}

// A linear congruential generator on unsigned arithmetic, which wraps by definition. The same
// count and seed give the same bytes, so a failure can be repeated.
std::string pseudo_random(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 23 to 30 of the state, because the low bits of such a generator repeat after
        // short periods.
        b = static_cast<char>(seed >> 23);
    }
    return bytes;
}

class Sha1 : public testing::TestWithParam<sha1_path> {
protected:
    // Each test runs once per path. Where the CPU lacks the instructions the SHA-NI run is
    // skipped, not failed; otherwise the path is checked, so that results cannot quietly come from
    // the other one.
    void SetUp() override {
        if (GetParam() == sha1_path::sha_ni && !content::sha1_ni_available())
            GTEST_SKIP() << "this CPU has no SHA instructions; the SHA-NI path is not tested here";
        ASSERT_EQ(content::sha1(GetParam()).path(), GetParam());
    }
};

TEST_P(Sha1, PublishedVectors) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha1_hex(GetParam(), c.text), c.digest) << c.text.size() << " bytes";
        // SHA-1 works on 64-byte blocks, so these runs end just short of a block, on it and just
        // past it, and also cover single bytes and many blocks at once. The million letters in
        // runs of 65, for example, take 15385 updates, the last of 40 bytes.
        for (size_t chunk : {1, 3, 63, 64, 65, 20480})
            EXPECT_EQ(sha1_hex(GetParam(), c.text, chunk), c.digest)
                << c.text.size() << " bytes in runs of " << chunk;
    }
}

TEST_P(Sha1, AgreesWithTheSystemAroundEveryPaddingBoundary) {
    const std::string bytes = pseudo_random(3 * 20480 + 200, 7);
    // Padding adds one byte and an 8-byte length, so a last block with up to 55 bytes of data has
    // room for it and one with 56 needs a further block. Lengths 0 to 200 cross that step at 56,
    // 120 and 184, and the block ends at 64, 128 and 192.
    for (size_t n = 0; n <= 200; ++n)
        ASSERT_EQ(sha1_hex(GetParam(), bytes.substr(0, n)), reference::sha1_hex(bytes.data(), n)) << n;
    // Around three full runs of 20480: 61439 ends with a run of 20479 bytes, and 61441 adds a run
    // of a single byte.
    for (size_t n : {20480, 40960, 61440, 61439, 61441})
        ASSERT_EQ(sha1_hex(GetParam(), bytes.substr(0, n), 20480), reference::sha1_hex(bytes.data(), n)) << n;
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Sha1, testing::Values(sha1_path::portable, sha1_path::sha_ni),
                         [](const testing::TestParamInfo<sha1_path>& info) {
                             // gtest allows only letters, digits and underscores in these names.
                             return std::string(info.param == sha1_path::portable ? "portable" : "sha_ni");
                         });

// Read from the CPU here: its SHA extensions, and the SSSE3 and SSE4.1 instructions that the SHA
// path also uses.
bool cpu_has_sha_instructions() {
    unsigned a, b, c, d;
    // Leaf 1 reports SSSE3 and SSE4.1 in ecx, and leaf 7 reports SHA in ebx. Both helpers return 0
    // if the CPU does not have the leaf, which counts as no support.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

TEST(Sha1Choice, AutomaticUsesTheInstructionsWhereTheCpuHasThem) {
    // The expected path comes from the test's own CPUID reading, not from sha1_ni_available, so a
    // mistake there would show.
    EXPECT_EQ(content::sha1().path(), cpu_has_sha_instructions() ? sha1_path::sha_ni : sha1_path::portable);
}

TEST(Md5, Rfc1321Vectors) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        unsigned char digest[16];
        content::md5(c.text, strlen(c.text), digest);
        EXPECT_EQ(content::bytes_to_hex(digest, 16), c.digest) << c.text;
    }
}

TEST(Md5, AgreesWithTheSystemAroundThePaddingBoundary) {
    const std::string bytes = pseudo_random(200, 11);
    // MD5 also has 64-byte blocks and an 8-byte length, so its padding spills into another block
    // at the same lengths as SHA-1's.
    for (size_t n = 0; n <= 200; ++n) {
        unsigned char digest[16];
        content::md5(bytes.data(), n, digest);
        ASSERT_EQ(content::bytes_to_hex(digest, 16), reference::md5_hex(bytes.data(), n)) << n;
    }
}

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content::base64_encode(c.bytes, strlen(c.bytes)), c.text) << c.bytes;
}

TEST(Base64, EveryByteValueAndNoLineBreaks) {
    std::string bytes;
    // The values run from 255 down to 0 three times. As 256 leaves 1 when divided by 3, each value
    // lands once in every position of a three-byte group. The 768 bytes give 1024 characters
    // without padding.
    for (int i = 0; i < 256 * 3; ++i) bytes += static_cast<char>(255 - i % 256);
    const std::string text = content::base64_encode(bytes.data(), bytes.size());
    EXPECT_EQ(text.size(), bytes.size() / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(reference::base64_decode(text), bytes);
    // A null pointer gives an empty text even with a count that is not zero.
    EXPECT_EQ(content::base64_encode(nullptr, 5), "");
}

TEST(BytesToHex, UpperCaseHighHalfFirst) {
    // 0x00 shows that leading zeros are kept, and 0xAB that the high half comes first.
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(content::bytes_to_hex(bytes, 3), "00ABFF");
    EXPECT_EQ(content::bytes_to_hex(bytes, 0), "");
    EXPECT_EQ(content::bytes_to_hex(nullptr, 3), "");
}

}  // namespace
