// compute_file_cid's statuses, file_size64, and the work behind calc_file_cid and GetFileSize on
// the object that holds the current file and CID.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>
#include "content/error_codes.h"
#include "content/file_cid.h"
#include "content/file_size.h"
#include "content/script_methods.h"
#include "content/text_conversions.h"
#include "crypto_reference.h"
#include "query/tool_object.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string utf8(const std::wstring& w) {
    std::string out;
    content::utf16_to_utf8(w.data(), w.size(), out);
    return out;
}

TEST(ComputeFileCid, Statuses) {
    scratch_folder files(L"hollet-content");
    const std::wstring small = files.write(L"small.bin", "hello");
    const std::wstring empty = files.write(L"empty.bin", "");
    // Just under the 20480 bytes of one sample in the test of a huge file below.
    const std::wstring tiny = files.write(L"tiny.bin", std::string(20000, 'x'));
    const std::wstring folder = files.prefix();  // outlives the table that points into it
    const struct {
        const wchar_t* path;
        bool digest;
        uint32_t capacity;
        // As the table shows, 0 is success, -1 a bad argument, -2 a path that does not open as a
        // file, and -3 an empty file.
        int status;
    } cases[] = {
        {small.c_str(), true, 20, 0},
        {small.c_str(), true, 64, 0},
        {small.c_str(), true, 19, -1},
        {small.c_str(), false, 20, -1},
        {L"", true, 20, -1},
        {nullptr, true, 20, -1},
        {L"Z:\\no\\such\\file.bin", true, 19, -1},  // the arguments are checked before opening
        {L"Z:\\no\\such\\file.bin", true, 20, -2},
        {folder.c_str(), true, 20, -2},
        {empty.c_str(), true, 20, -3},
        {tiny.c_str(), true, 20, 0},
    };
    for (const auto& c : cases) {
        unsigned char digest[64];
        // The known fill makes stray writes visible, and the buffer is larger than a digest so
        // that bytes past the twentieth can be checked too.
        std::memset(digest, 0xEE, sizeof digest);
        // Goes in as the buffer's capacity and comes back as the digest's length, 20; after a
        // failure it still holds the capacity.
        uint32_t length = c.capacity;
        int status = content::compute_file_cid(c.path, c.digest ? digest : nullptr, &length);
        const std::string what = c.path ? utf8(c.path) : "(null)";
        EXPECT_EQ(status, c.status) << what << " capacity " << c.capacity;
        EXPECT_EQ(length, status == 0 ? 20u : c.capacity) << what;
        // After a success the check starts behind the digest; after a failure it covers the whole
        // buffer, since nothing may have been written.
        for (size_t i = status == 0 ? 20 : 0; i < sizeof digest; ++i)
            ASSERT_EQ(digest[i], 0xEE) << what << ": byte " << i << " written";
    }
    unsigned char digest[20];
    EXPECT_EQ(content::compute_file_cid(small.c_str(), digest, nullptr), -1) << "no length";
}

TEST(ComputeFileCid, OverFourGibibytesSamplesAtSixtyFourBitOffsets) {
    scratch_folder files(L"hollet-content");
    const unsigned long long size = (5ull << 30) + 12345;
    // The last sample starts at 5368700985. Cut to 32 bits that would be 1073733689, where the
    // file holds only zeros, so a truncated offset would give another digest.
    const unsigned long long tail = size - 20480;
    const std::string marker = "tail of a file over 4 GiB";
    const std::wstring path = files.sparse(L"huge.bin", size, marker, tail + 100);
    EXPECT_EQ(content::file_size64(path.c_str()), size);

    // The digest covers three samples of 20480 bytes. The first two fall on zeros, and the marker
    // lies 100 bytes into the third, at 41060 in the joined samples.
    std::string samples(3 * 20480, '\0');
    samples.replace(2 * 20480 + 100, marker.size(), marker);
    unsigned char digest[20];
    uint32_t length = 20;
    ASSERT_EQ(content::compute_file_cid(path.c_str(), digest, &length), 0);
    EXPECT_EQ(content::bytes_to_hex(digest, 20), reference::sha1_hex(samples.data(), samples.size()));
}

TEST(FileSize64, SizesAndFailures) {
    scratch_folder files(L"hollet-content");
    const std::wstring three = files.write(L"three.bin", "abc");
    const std::wstring empty = files.write(L"empty.bin", "");
    // One byte over 4 GiB: a size that lost its upper 32 bits would read as 1.
    const std::wstring large = files.sparse(L"large.bin", (4ull << 30) + 1, "x", 0);
    const std::wstring folder = files.prefix();  // these outlive the table that points into them
    const std::wstring pattern = folder + L"*.bin";
    const struct {
        const wchar_t* path;
        uint64_t size;
    } cases[] = {
        {three.c_str(), 3},
        {empty.c_str(), 0},
        {large.c_str(), (4ull << 30) + 1},
        {folder.c_str(), content::size_unknown},
        {L"Z:\\no\\such\\file.bin", content::size_unknown},
        {pattern.c_str(), content::size_unknown},  // a pattern names no file
    };
    for (const auto& c : cases) EXPECT_EQ(content::file_size64(c.path), c.size) << utf8(c.path);

    for (const wchar_t* nothing : {static_cast<const wchar_t*>(nullptr), L""}) {
        // Cleared first, so that the code found afterwards must have been set by this call.
        SetLastError(0);
        EXPECT_EQ(content::file_size64(nothing), content::size_unknown);
        EXPECT_EQ(GetLastError(), ERR_BAD_ARGUMENT);
    }
}

TEST(ScriptMethods, GetFileSizeWorkReadsSizesAsSignedNumbers) {
    scratch_folder files(L"hollet-content");
    const std::wstring three = files.write(L"三.bin", "abc");
    files.write(L"bad\xFFFD.bin", "the file whose name holds U+FFFD");
    EXPECT_EQ(content::file_size_for_script(utf8(three).c_str()), 3);
    EXPECT_EQ(content::file_size_for_script(utf8(files.prefix()).c_str()), -1);
    EXPECT_EQ(content::file_size_for_script("Z:\\no\\such\\file.bin"), -1);
    EXPECT_EQ(content::file_size_for_script((utf8(files.prefix()) + "bad\xFF.bin").c_str()), -1)
        << "bytes that are not UTF-8 name no file";
    SetLastError(0);
    EXPECT_EQ(content::file_size_for_script(""), -1);
    EXPECT_EQ(GetLastError(), ERR_BAD_ARGUMENT);
}

TEST(ScriptMethods, CalcFileCidKeepsTheLastGoodCidAndAlwaysTakesThePath) {
    scratch_folder files(L"hollet-content");
    const std::string content_bytes = "some content";
    const std::wstring good = files.write(L"good.bin", content_bytes);
    const std::string expected = reference::sha1_hex(content_bytes.data(), content_bytes.size());

    CToolObject tool;
    std::string text;
    ASSERT_TRUE(content::calc_file_cid(tool, utf8(good).c_str(), text));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(content::bytes_to_hex(tool.cid, 20), expected);
    EXPECT_TRUE(tool.file_path == good);

    const std::wstring folder = files.prefix();
    files.write(L"bad\xFFFD.bin", "the file whose name holds U+FFFD");
    const struct {
        std::string path;
        std::wstring stored;
    } failures[] = {
        {utf8(folder), folder},
        {utf8(folder) + "missing.bin", folder + L"missing.bin"},
        {"", L""},
        {utf8(folder) + "bad\xFF.bin", L""},  // not UTF-8: no file, so no current file
    };
    for (const auto& f : failures) {
        ASSERT_TRUE(content::calc_file_cid(tool, utf8(good).c_str(), text));
        text = "unchanged";
        EXPECT_FALSE(content::calc_file_cid(tool, f.path.c_str(), text)) << f.path;
        EXPECT_EQ(text, "unchanged");
        EXPECT_TRUE(tool.file_path == f.stored) << f.path;
        EXPECT_FALSE(tool.cid_is_current) << f.path << ": a query now answers with no link";
        EXPECT_EQ(content::bytes_to_hex(tool.cid, 20), expected) << "the CID of the last good file stays";
    }
}

}  // namespace
