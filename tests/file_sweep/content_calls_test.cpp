// Failing file calls in calc_file_cid and GetFileSize, and the CID's one view of its file.
#include <windows.h>
#include <cstring>
#include <string>
#include "content/file_cid.h"
#include "content/script_methods.h"
#include "file_sweep.h"
#include "tests/alloc_sweep/sweep_scene.h"

namespace file_sweep {
namespace {

using alloc_sweep::pattern;
using alloc_sweep::scratch;

// Runs with the scratch folder as the current directory, so that a relative path resolves there.
class InScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        ASSERT_TRUE(SetCurrentDirectoryW(scratch().path().c_str()));
    }
    void TearDown() override { SetCurrentDirectoryW(previous_); }

private:
    wchar_t previous_[MAX_PATH] = {};
};

// Whatever fails, the CID is the file's or the call fails and leaves the CID as it was; the
// current file is then the given one in full, or none.
TEST_F(InScratchFolder, CalcFileCidGivesTheCidOrNil) {
    for (size_t size : {size_t(1000), size_t(100000)}) {
        const std::wstring name = L"cid " + std::to_wstring(size) + L".bin";
        const std::wstring full = scratch().write(name, pattern(size, 7));
        unsigned char expected[20];
        uint32_t length = 20;
        ASSERT_EQ(content::compute_file_cid(full.c_str(), expected, &length), content::cid_ok);
        const std::string relative = utf8(name);

        content::current_file current;
        struct answer {
            bool ok = false;
            std::string text;
        };
        sweep(
            "calc_file_cid, " + std::to_string(size) + " bytes",
            [&] {
                std::memset(current.cid, 0xEE, sizeof current.cid);
                current.file_path = L"the earlier file";
            },
            [&] {
                answer a;
                a.ok = content::calc_file_cid(current, relative.c_str(), a.text);
                return a;
            },
            [&](const answer& a, failure_mode) {
                if (a.ok) {
                    if (std::memcmp(current.cid, expected, 20) != 0) return wrong("another CID");
                    return current.file_path == full ? right() : wrong("another current file");
                }
                for (unsigned char b : current.cid)
                    if (b != 0xEE) return wrong("a failure changed the CID");
                return current.file_path == full || current.file_path.empty()
                           ? failure()
                           : wrong("a failure left another current file");
            });
    }
}

// A file with a length is measured by its entry alone; an empty one is opened as well, to tell it
// from a device, whose entry says 0 too.
TEST_F(InScratchFolder, GetFileSizeGivesTheSizeOrMinusOne) {
    scratch().write(L"size.bin", pattern(1234, 8));
    scratch().write(L"empty.bin", "");
    for (const auto& [name, expected] : {std::pair{"size.bin", 1234}, std::pair{"empty.bin", 0}}) {
        sweep(
            std::string("GetFileSize of ") + name, [] {},
            [name = name] { return content::file_size_for_script(name); },
            [expected = expected](int64_t size, failure_mode) {
                return size == expected ? right() : size == -1 ? failure() : wrong(std::to_string(size));
            });
    }
}

// Where neither the folder's entry nor a search can be read, the size is that of the file opened
// to learn what the path names.
TEST_F(InScratchFolder, GetFileSizeMeasuresTheOpenFileWhenTheEntryCannotBeRead) {
    scratch().write(L"entry.bin", pattern(4321, 10));
    fail_every_call_of({"GetFileAttributesExW", "FindFirstFileW"});
    const int64_t size = content::file_size_for_script("entry.bin");
    EXPECT_TRUE(stop_failing()) << "the entry was asked for";
    EXPECT_EQ(size, 4321);
}

// A folder's entry for a file that another program is writing may lag behind the file (as the
// system's does for a download in progress). The CID takes the size from the file it reads: a
// size from the entry would pick the samples of another file length than the one read.
TEST(OneViewOfTheFile, TheCidTakesItsSizeFromTheOpenFile) {
    const std::wstring path = scratch().write(L"growing.bin", pattern(100000, 9));
    unsigned char expected[20];
    uint32_t length = 20;
    ASSERT_EQ(content::compute_file_cid(path.c_str(), expected, &length), content::cid_ok);

    report_entry_size(70000);
    const int64_t entry_size = content::file_size_for_script(utf8(path).c_str());
    unsigned char digest[20];
    length = 20;
    const int status = content::compute_file_cid(path.c_str(), digest, &length);
    report_entry_size(std::nullopt);

    ASSERT_EQ(entry_size, 70000) << "the entry lags behind the file";
    ASSERT_EQ(status, content::cid_ok);
    EXPECT_EQ(std::memcmp(digest, expected, 20), 0) << "the CID of the file as it is";
}

}  // namespace
}  // namespace file_sweep
