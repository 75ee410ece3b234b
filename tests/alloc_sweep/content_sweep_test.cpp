// Allocation failures in the CID, the text conversions and the share link.
#include <windows.h>
#include <cstring>
#include <functional>
#include <string>
#include "content/file_cid.h"
#include "content/file_size.h"
#include "content/script_methods.h"
#include "content/share_link.h"
#include "content/text_conversions.h"
#include "sweep.h"
#include "sweep_scene.h"

namespace alloc_sweep {
namespace {

// Long enough that no result fits a string's own small buffer.
const std::string mixed_utf8 =
    "D:\\\xe4\xb8\xad\xe6\x96\x87\\\xe6\x96\x87\xe4\xbb\xb6 with a long name and \xc3\xa9 accents.bin";

// Expected texts come from the system's converter and not from the functions under test, so an
// error in those cannot hide in both sides of a comparison. UTF-8 never yields more UTF-16 units
// than it has bytes (three bytes for a Chinese character here, one unit), so the first size is
// enough.
std::wstring system_utf16(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
}

// Four bytes for each UTF-16 unit is more than code page 936 needs, which takes at most two; the
// string is then cut to the length written.
std::string system_narrow(UINT code_page, const std::wstring& wide) {
    std::string out(4 * wide.size(), '\0');
    out.resize(WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

// A conversion into an output that still holds the previous call's text: it must come out
// converted or empty, never as it was.
TEST(AllocationSweep, TextConversionsGiveTheTextOrNothing) {
    // Both expected texts are made before any sweep begins, so a failing allocation cannot damage
    // what the results are compared with.
    const std::wstring wide = system_utf16(mixed_utf8);
    const std::string cp936 = system_narrow(936, wide);
    // The first bytes test the digits: 0x00 must keep both its zeros and 0xAB must come out in
    // capitals. Twelve bytes give 24 digits.
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90};
    const std::string previous = "the previous call's text, long enough to be on the heap";
    const std::wstring previous_wide = L"the previous call's text, long enough to be on the heap";

    {
        SCOPED_TRACE("utf8_to_utf16");
        std::wstring out;
        // The first function puts the old text back, the second makes the call and the third
        // judges what is left. The conversion's outcome is read from out, so the call itself
        // returns a plain 0.
        sweep(
            [&] { out = previous_wide; },
            [&] {
                content::utf8_to_utf16(mixed_utf8.data(), mixed_utf8.size(), out);
                return 0;
            },
            [&](int) {
                // Empty counts as a reported failure. The old text and a partly converted one are
                // neither equal nor empty, so both end in wrong.
                return out == wide ? right() : out.empty() ? failure() : wrong("the output kept other text");
            });
    }
    {
        SCOPED_TRACE("utf16_to_utf8");
        std::string out;
        sweep([&] { out = previous; },
              [&] {
                  content::utf16_to_utf8(wide.data(), wide.size(), out);
                  return 0;
              },
              [&](int) {
                  return out == mixed_utf8 ? right()
                         : out.empty()     ? failure()
                                           : wrong("the output kept other text");
              });
    }
    {
        SCOPED_TRACE("utf8_to_cp936");
        std::string out;
        sweep(
            [&] { out = previous; },
            [&] {
                content::utf8_to_cp936(mixed_utf8.data(), mixed_utf8.size(), out);
                return 0;
            },
            [&](int) {
                return out == cp936 ? right() : out.empty() ? failure() : wrong("the output kept other text");
            });
    }
    {
        SCOPED_TRACE("bytes_to_hex");
        // The result is a new string here, so there is no earlier output to restore before the
        // call.
        sweep(
            [] {}, [&] { return content::bytes_to_hex(bytes, sizeof bytes); },
            [](const std::string& text) {
                return text == "00ABFF102030405060708090" ? right() : text.empty() ? failure() : wrong(text);
            });
    }
}

// compute_file_cid fills the digest and the length only on success. Which way a size goes shows
// in what the computation needs: below 61,440 bytes the file is read whole into a buffer of its
// size; from 61,440 bytes on it is sampled through one buffer that needs no allocation, so a
// sampled file gets its CID even when no memory can be had.
TEST(AllocationSweep, TheCidIsRightOrTheStatusSaysItFailed) {
    // 61439 and 61440 stand on either side of the limit, so a limit moved by a single byte would
    // show; the other two sizes lie well inside each range.
    const struct {
        size_t size;
        bool read_whole;
    } cases[] = {{1000, true}, {61439, true}, {61440, false}, {100000, false}};
    for (const auto& c : cases) {
        const size_t size = c.size;
        SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
        const std::wstring path =
            scratch().write(L"cid-" + std::to_wstring(size) + L".bin", pattern(size, 1));
        unsigned char expected[20];
        uint32_t expected_length = 20;
        // The reference digest is taken with no countdown armed. The length goes in as the room in
        // the buffer and comes back as the 20 bytes of the digest.
        ASSERT_EQ(content::compute_file_cid(path.c_str(), expected, &expected_length), content::cid_ok);

        // The starting values show what the call wrote: the length goes in as 32, must be 20 after
        // a success and must still be 32 after a failure.
        struct answer {
            int status = 99;
            unsigned char digest[32];
            uint32_t length = 32;
        };
        sweep([] {},
              [&] {
                  answer a;
                  // The fill makes a write visible: after a failure all 32 bytes must still be
                  // 0xEE.
                  std::memset(a.digest, 0xEE, sizeof a.digest);
                  a.status = content::compute_file_cid(path.c_str(), a.digest, &a.length);
                  return a;
              },
              [&](const answer& a) {
                  if (a.status == content::cid_ok)
                      return a.length == 20 && std::memcmp(a.digest, expected, 20) == 0
                                 ? right()
                                 : wrong("another digest");
                  for (unsigned char b : a.digest)
                      if (b != 0xEE) return wrong("a failure wrote into the digest");
                  return a.length == 32 ? failure() : wrong("a failure changed the length");
              });

        unsigned char digest[20];
        uint32_t length = 20;
        // Here every allocation from the first on fails, so a second attempt inside the
        // computation cannot succeed either.
        fail_allocation(1, failure_mode::from_then_on);
        const int status = content::compute_file_cid(path.c_str(), digest, &length);
        // Disarmed before the checks, because building their messages may allocate. The result
        // says whether the call reached a first allocation at all, which tells a file read whole
        // from a sampled one.
        const bool asked_for_memory = stop_failing();
        EXPECT_EQ(asked_for_memory, c.read_whole) << "whether the computation asked for memory";
        if (c.read_whole) {
            EXPECT_NE(status, content::cid_ok) << "a file read whole without its buffer";
        } else {
            ASSERT_EQ(status, content::cid_ok) << "a sampled file with no memory to be had";
            EXPECT_EQ(std::memcmp(digest, expected, 20), 0);
        }
    }
}

// calc_file_cid after a successful one for another file: it answers for the new file or fails,
// and never leaves the earlier file standing as the current one.
TEST(AllocationSweep, CalcFileCidNeverAnswersForThePreviousFile) {
    CToolObject& tool = tool_object();
    // calc_file_cid takes its path in UTF-8, so the scratch folder's prefix is converted once and
    // put before both names.
    const std::string folder = [] {
        std::string utf8;
        content::utf16_to_utf8(scratch().prefix().data(), scratch().prefix().size(), utf8);
        return utf8;
    }();
    const std::string earlier = folder + "earlier file with a long name.bin";
    const std::string current = folder + "current file \xe4\xb8\xad\xe6\x96\x87 with a long name.bin";
    // write takes a bare file name, so the folder is cut off the path again. With 5000 and 70000
    // bytes, the earlier file is read whole and the current one is sampled.
    scratch().write(system_utf16(earlier.substr(folder.size())), pattern(5000, 2));
    scratch().write(system_utf16(current.substr(folder.size())), pattern(70000, 3));
    const std::wstring current_wide = system_utf16(current);

    // The order matters: the current file goes first, only for its expected CID, and the earlier
    // one second, so that tool.file_path ends up naming the earlier file when it is copied into
    // earlier_wide.
    std::string current_cid;
    ASSERT_TRUE(content::calc_file_cid(tool, current.c_str(), current_cid));
    std::string earlier_cid;
    ASSERT_TRUE(content::calc_file_cid(tool, earlier.c_str(), earlier_cid));
    ASSERT_NE(earlier_cid, current_cid);
    const std::wstring earlier_wide = tool.file_path;

    struct answer {
        bool ok = false;
        std::string text;
    };
    // The tool object keeps its state between calls, so the earlier file has to be made the
    // current one again before the call that may fail.
    sweep([&] { ASSERT_TRUE(content::calc_file_cid(tool, earlier.c_str(), earlier_cid)); },
          [&] {
              answer a;
              a.ok = content::calc_file_cid(tool, current.c_str(), a.text);
              return a;
          },
          [&](const answer& a) {
              // A success must agree in both places, the text returned and the path the tool
              // object remembers.
              if (a.ok)
                  return a.text == current_cid && tool.file_path == current_wide
                             ? right()
                             : wrong("answered " + a.text);
              // After a failure the object may name no file or already the new one. Keeping the
              // earlier path would tie later requests to a file the caller has moved on from.
              if (tool.file_path == earlier_wide) return wrong("the earlier file is still the current one");
              return tool.file_path.empty() || tool.file_path == current_wide ? failure()
                                                                              : wrong("another current file");
          });
}

TEST(AllocationSweep, GetFileSizeGivesTheSizeOrMinusOne) {
    const std::wstring path =
        scratch().write(L"size with a long name, to be on the heap.bin", pattern(1234, 4));
    std::string utf8;
    content::utf16_to_utf8(path.data(), path.size(), utf8);
    // The path is converted to UTF-8 before the sweep, so only the allocations of
    // file_size_for_script are put to the test.
    sweep([] {}, [&] { return content::file_size_for_script(utf8.c_str()); },
          [](int64_t size) {
              return size == 1234 ? right() : size == -1 ? failure() : wrong(std::to_string(size));
          });
}

// The link comes out whole or not at all: a link missing a piece would send people elsewhere.
TEST(AllocationSweep, TheShareLinkIsWholeOrEmpty) {
    const std::wstring path =
        scratch().write(L"shared file \u4e2d\u6587 with a long name.bin", pattern(3000, 5));
    unsigned char cid[20];
    // The CID is made up, the bytes 0xC0 to 0xD3, since the test compares links with each other
    // and not with the file's real digest.
    for (int i = 0; i < 20; ++i) cid[i] = static_cast<unsigned char>(0xC0 + i);
    const std::string gcid = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3";
    // This link, built with no countdown armed, is what the swept calls are measured against; on
    // its own only its eight-character scheme is checked.
    const std::string link = content::build_share_link(path.c_str(), cid, gcid);
    ASSERT_EQ(link.compare(0, 8, "brask://"), 0);
    const std::string address = "http://share.example/some/long/address?fid=0123456789";
    const std::string wrapped = content::wrap_link_scheme(address);

    {
        SCOPED_TRACE("build_share_link");
        // A link that lost a piece equals neither the full one nor an empty string, so it is
        // judged wrong and shown.
        sweep([] {}, [&] { return content::build_share_link(path.c_str(), cid, gcid); },
              [&](const std::string& got) {
                  return got == link ? right() : got.empty() ? failure() : wrong(got);
              });
    }
    {
        SCOPED_TRACE("wrap_link_scheme");
        sweep([] {}, [&] { return content::wrap_link_scheme(address); },
              [&](const std::string& got) {
                  return got == wrapped ? right() : got.empty() ? failure() : wrong(got);
              });
    }
    {
        SCOPED_TRACE("file_name_of");
        // The expected name is written out in full, so this result is not measured against an
        // earlier call of the same function.
        sweep([] {}, [&] { return content::file_name_of(path); },
              [&](const std::wstring& got) {
                  return got == L"shared file \u4e2d\u6587 with a long name.bin" ? right()
                         : got.empty()                                           ? failure()
                                                                                 : wrong("another name");
              });
    }
}

}  // namespace
}  // namespace alloc_sweep
