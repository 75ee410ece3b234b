// The share record, the link built from it, and the encoders it uses.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "content/error_codes.h"
#include "content/base64.h"
#include "content/hex_decode.h"
#include "content/share_link.h"
#include "content/text_conversions.h"
#include "crypto_reference.h"
#include "hollet_settings.h"
#include "tests/support/scratch_folder.h"

namespace {

// The tests build share records and links from fixed inputs and compare them with values worked
// out separately. A record's first 16 bytes are the input of the tid, and its last 48 become the
// fid in base64; both go into an address, which is framed and encoded again behind the link
// scheme. The helpers below take a link apart and rebuild the address it should carry, using the
// reference MD5 and base64 instead of the content ones. The last tests cover the file name, the
// scheme wrapper and the hex decoder alone.
const std::string worked_gcid = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3";
const std::string worked_fid = "AAECAwQFBgcICQoLDA0ODxAREhPoAwAAAAAAAKChoqOkpaanqKmqq6ytrq+wsbKz";

// Twenty bytes counting from 00 to 13 in hex, so a shifted or swapped byte shows at once in a
// failed comparison.
struct worked_cid {
    unsigned char bytes[20];
    worked_cid() {
        for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i);
    }
};

std::string hex(const unsigned char* bytes, size_t count) { return content::bytes_to_hex(bytes, count); }

// The address inside a link, checked to be framed by "brask://", "AA" and "ZZ".
std::string address_of(const std::string& link) {
    EXPECT_EQ(link.compare(0, 8, "brask://"), 0) << link;
    const std::string framed = reference::base64_decode(link.substr(8));
    // EXPECT is used because ASSERT needs a function that returns void; the return below gives an
    // empty address when the text is too short for both frame marks.
    EXPECT_GE(framed.size(), 4u);
    EXPECT_EQ(framed.substr(0, 2), "AA");
    EXPECT_EQ(framed.substr(framed.size() - 2), "ZZ");
    return framed.size() < 4 ? std::string() : framed.substr(2, framed.size() - 4);
}

// The tid's input for a file of this size: the link tag and the size's low 32 bits, both
// little-endian, then the link key; tag and key are the build's settings.
std::string tid_input(uint64_t size) {
    const unsigned char key[8] = HOLLET_LINK_KEY_BYTES;
    const uint32_t tag = HOLLET_LINK_TAG;
    // The cast drops the upper half: 0x123456789 becomes 0x23456789.
    const uint32_t low = static_cast<uint32_t>(size);
    std::string bytes;
    // The lowest byte goes first on any machine, so in the size loop below 1000 (0x3E8) gives E8
    // 03 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(tag >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(low >> (8 * i));
    // Appended with an explicit length, so a zero byte in the key would not end it early. The
    // result is 4 + 4 + 8 = 16 bytes.
    bytes.append(reinterpret_cast<const char*>(key), sizeof key);
    return bytes;
}

// The address a link for this name, size and fid must carry, with the tid from the system's MD5.
std::string expected_address(const std::string& name, uint64_t size, const std::string& fid) {
    const std::string input = tid_input(size);
    return "http://" HOLLET_SHARE_HOST "/" + name + "?fid=" + fid +
           "&mid=666&threshold=150&tid=" + reference::md5_hex(input.data(), input.size()) + "&srcid=6";
}

TEST(ShareRecord, WorkedExample) {
    worked_cid cid;
    content::share_record record;
    ASSERT_TRUE(content::fill_share_record(record, 1000, cid.bytes, worked_gcid));
    // The 48 bytes are the CID at 16 to 35, the size as 8 little-endian bytes at 36 to 43, and the
    // decoded GCID at 44 to 63.
    EXPECT_EQ(hex(record.bytes + 16, 48),
              "000102030405060708090A0B0C0D0E0F10111213"
              "E803000000000000" +
                  worked_gcid);
    // 48 is a multiple of 3, so the base64 is exactly 64 characters and needs no padding.
    EXPECT_EQ(content::base64_encode(record.bytes + 16, 48), worked_fid);

    const unsigned char key[8] = HOLLET_LINK_KEY_BYTES;
    const uint32_t tag = HOLLET_LINK_TAG;
    const unsigned char head[8] = {static_cast<unsigned char>(tag),
                                   static_cast<unsigned char>(tag >> 8),
                                   static_cast<unsigned char>(tag >> 16),
                                   static_cast<unsigned char>(tag >> 24),
                                   0xE8,
                                   0x03,
                                   0x00,
                                   0x00};
    EXPECT_EQ(hex(record.bytes, 16), hex(head, 8) + hex(key, 8));
}

// The size stands twice in the record: offset 4 keeps only its low 32 bits, while offset 36 keeps
// all 64. For 0x123456789 the 01 byte therefore appears only in the second. All ones, the mark of
// an unknown size, fills both fields.
TEST(ShareRecord, SizeOverFourGibibytesAndTheUnknownSize) {
    worked_cid cid;
    content::share_record record;
    ASSERT_TRUE(content::fill_share_record(record, 0x123456789ull, cid.bytes, worked_gcid));
    EXPECT_EQ(hex(record.bytes + 4, 4), "89674523");
    EXPECT_EQ(hex(record.bytes + 36, 8), "8967452301000000");
    ASSERT_TRUE(content::fill_share_record(record, ~0ull, cid.bytes, worked_gcid));
    EXPECT_EQ(hex(record.bytes + 4, 4), "FFFFFFFF");
    EXPECT_EQ(hex(record.bytes + 36, 8), "FFFFFFFFFFFFFFFF");
}

TEST(ShareLink, FileNameWithASpaceStandsUnescaped) {
    scratch_folder files(L"hollet-content");
    // The file has 1000 bytes so that its link must carry the fid of the worked example.
    const std::wstring path = files.write(L"a b.txt", std::string(1000, 'z'));
    worked_cid cid;
    const std::string link = content::build_share_link(path.c_str(), cid.bytes, worked_gcid);
    const std::string address = address_of(link);
    EXPECT_EQ(address, expected_address("a b.txt", 1000, worked_fid));
    EXPECT_NE(address.find("/a b.txt?fid="), std::string::npos) << address;
}

TEST(ShareLink, NamesAndSizesAsTheyAreNow) {
    scratch_folder files(L"hollet-content");
    worked_cid cid;
    const std::wstring chinese = files.write(L"共享 文件+1.bin", "abc");
    std::string chinese_name;
    const std::wstring wide_name = L"共享 文件+1.bin";
    content::utf16_to_utf8(wide_name.data(), wide_name.size(), chinese_name);
    // Lower-case digits decode to the same bytes as worked_gcid, so the expected fids do not
    // change with the case.
    const std::string gcid_lower = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3";

    // The fids: base64 of the worked CID, the size as 8 little-endian bytes and the worked GCID.
    const std::string fid_of_3 = "AAECAwQFBgcICQoLDA0ODxAREhMDAAAAAAAAAKChoqOkpaanqKmqq6ytrq+wsbKz";
    const std::string fid_of_all_ones = "AAECAwQFBgcICQoLDA0ODxAREhP//////////6ChoqOkpaanqKmqq6ytrq+wsbKz";

    const struct {
        std::wstring path;
        std::string name;
        uint64_t size;
        std::string fid;
    } cases[] = {
        // raw UTF-8, no percent-encoding
        {chinese, chinese_name, 3, fid_of_3},
        // the size cannot be read: all ones
        {files.prefix() + L"gone.bin", "gone.bin", ~0ull, fid_of_all_ones},
        // no file was ever chosen
        {L"", "", ~0ull, fid_of_all_ones},
    };
    for (const auto& c : cases) {
        const std::string link = content::build_share_link(c.path.c_str(), cid.bytes, gcid_lower);
        const std::string address = address_of(link);
        // The link's own fid, between "?fid=" and "&mid=".
        const size_t fid_at = address.find("?fid="), fid_end = address.find("&mid=");
        // If either mark is missing the fid stays empty, and the length check below reports it
        // without substr being given a bad position.
        const std::string fid = fid_at < fid_end && fid_end != std::string::npos
                                    ? address.substr(fid_at + 5, fid_end - fid_at - 5)
                                    : std::string();
        EXPECT_EQ(fid.size(), 64u);
        EXPECT_EQ(fid.find('='), std::string::npos);
        EXPECT_EQ(address, expected_address(c.name, c.size, c.fid)) << c.name;
    }
}

TEST(ShareLink, GcidThatIsNotFortyHexDigitsGivesNoLink) {
    worked_cid cid;
    // The rows cover lengths just under and over 40, odd and even, then 40 characters with a
    // non-digit at the end, the start or the middle. The embedded zero byte needs the std::string
    // constructor with a count, as a literal would stop there.
    const std::string bad[] = {
        "",
        worked_gcid.substr(0, 39),
        worked_gcid.substr(0, 38),
        worked_gcid + "0",
        worked_gcid + "00",
        worked_gcid.substr(0, 39) + "G",
        "G" + worked_gcid.substr(1),
        worked_gcid.substr(0, 20) + " " + worked_gcid.substr(21),
        worked_gcid.substr(0, 20) + std::string(1, '\0') + worked_gcid.substr(21),
    };
    for (const auto& gcid : bad) {
        // Cleared for each row, so the code found below comes from this call and not from the row
        // before.
        SetLastError(0);
        EXPECT_EQ(content::build_share_link(L"C:\\f.bin", cid.bytes, gcid), "") << gcid;
        EXPECT_EQ(GetLastError(), ERR_BAD_ARGUMENT) << gcid;
        content::share_record record;
        EXPECT_FALSE(content::fill_share_record(record, 1, cid.bytes, gcid));
        // Bytes 44 to 63 must read as zeros after a failure, even when only the last digit is bad
        // and 19 good pairs come before it.
        EXPECT_EQ(hex(record.bytes + 44, 20), std::string(40, '0')) << "no undefined bytes for " << gcid;
    }
    // A missing CID gives no link either, even with a valid GCID.
    EXPECT_EQ(content::build_share_link(L"C:\\f.bin", nullptr, worked_gcid), "");
}

// The name starts after the last separator of either kind, so a path that ends in one has an empty
// name, and a path without one is all name.
TEST(FileNameOf, Table) {
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"D:\\dir/sub\\f.bin", L"f.bin"},
        {L"D:\\dir\\", L""},
        {L"f.bin", L"f.bin"},
        {L"a\\b/c", L"c"},
        {L"a/b\\c", L"c"},
        {L"", L""},
        {L"/", L""},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(content::file_name_of(c.path) == c.name) << content::file_name_of(c.path).size();
}

TEST(WrapLinkScheme, Examples) {
    // The text x is framed as AAxZZ; these 5 bytes encode to 8 characters, the last of them
    // padding.
    EXPECT_EQ(content::wrap_link_scheme("x"), "brask://QUF4Wlo=");
    EXPECT_EQ(content::wrap_link_scheme("abc"), "brask://QUFhYmNaWg==");
    SetLastError(0);
    // Empty text is refused; it does not become a link around the bare frame AAZZ.
    EXPECT_EQ(content::wrap_link_scheme(""), "");
    EXPECT_EQ(GetLastError(), ERR_BAD_ARGUMENT);
}

// An odd length, a short buffer or a null buffer fails before anything is written. A bad digit is
// found only on reaching its pair: ABagFF writes AB, then stops at ag and returns -1.
TEST(HexDecode, ResultsAndErrors) {
    const struct {
        const char* text;
        size_t out_size;
        bool buffer;
        int result;
        const char* written;
    } cases[] = {
        {"00abFF", 3, true, 3, "00ABFF"}, {"00abFF", 8, true, 3, "00ABFF"}, {"", 0, true, 0, ""},
        {"abc", 8, true, -1, ""},       // odd length
        {"00abFF", 2, true, -1, ""},    // too small a buffer
        {"00abFF", 3, false, -1, ""},   // no buffer
        {"ABagFF", 3, true, -1, "AB"},  // a non-digit: bytes before it stay written
        {"0x12", 2, true, -1, ""},        {"12 3", 2, true, -1, "12"},
    };
    for (const auto& c : cases) {
        unsigned char out[8] = {};
        int result = content::hex_decode(c.text, strlen(c.text), c.buffer ? out : nullptr, c.out_size);
        EXPECT_EQ(result, c.result) << c.text;
        const size_t written = strlen(c.written) / 2;
        EXPECT_EQ(hex(out, written), c.written) << c.text;
        // The buffer began as zeros, so any byte written past the expected ones shows up here.
        EXPECT_EQ(hex(out + written, 8 - written), std::string(2 * (8 - written), '0')) << c.text;
    }
}

}  // namespace
