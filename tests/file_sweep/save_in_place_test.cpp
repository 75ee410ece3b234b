// Failing file calls in a Save that writes the list in place, since another program reads it or it
// has a second name: the result is 1 and the list holds exactly the new lines, or it is nil and
// the list holds its old bytes, or, once a part of them was overwritten, the new file beside it
// holds the new lines whole. Every name of the list reads the same bytes throughout.
#include <windows.h>
#include <optional>
#include <string>
#include "com/unique_handle.h"
#include "file_sweep.h"
#include "save_call.h"
#include "tests/support/file_contents.h"
#include "tests/support/scratch_folder.h"

namespace file_sweep {
namespace {

enum class sharer { reader, second_name, nobody };

const char* sharer_name(sharer by) {
    switch (by) {
        case sharer::reader: return "read by another program";
        case sharer::second_name: return "with a second name";
        case sharer::nobody: break;
    }
    return "shared by nobody (replaced)";
}

// list.txt in a folder of its own, held open for reading as the C runtime opens a file to read
// ("rb": others may read and write it, not delete it), or with a second name in another folder,
// or (nobody) neither.
class shared_list {
public:
    explicit shared_list(sharer by) : by_(by) {}

    const std::wstring& path() const { return path_; }
    const scratch_folder& folder() const { return folder_; }

    // The old list again, shared as before, and nothing else in the folder.
    void reset() {
        reader_.reset();
        for (const std::wstring& name : names_in(folder_.path()))
            DeleteFileW((folder_.prefix() + name).c_str());
        DeleteFileW(second_.c_str());
        folder_.write(L"list.txt", old_list());
        if (by_ == sharer::reader)
            reader_.reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        else if (by_ == sharer::second_name)
            CreateHardLinkW(second_.c_str(), path_.c_str(), nullptr);
    }

    // Reads the list's bytes into `bytes` and tells what is wrong with its sharers, "" when
    // nothing is: a second name that reads other bytes, a reader that could not open it.
    std::string check_names(std::optional<std::string>& bytes) const {
        bytes = bytes_of(path_);
        if (by_ == sharer::second_name && bytes_of(second_) != bytes)
            return "the second name reads other bytes";
        if (by_ == sharer::reader && !reader_) return "the reader could not open the list";
        return "";
    }

private:
    sharer by_;
    scratch_folder folder_{L"hollet-save"};
    scratch_folder elsewhere_{L"hollet-save-names"};
    std::wstring path_ = folder_.prefix() + L"list.txt";
    std::wstring second_ = elsewhere_.prefix() + L"same list.txt";
    com::unique_file reader_;
};

// A new file left beside the list holds the new lines whole; it may stay only where a call failed
// (with every call after a failure failing, it may hold anything, since its deletion failed too).
verdict judge(const shared_list& shared, const list& l, saved s, failure_mode mode) {
    std::optional<std::string> now;
    const std::string names = shared.check_names(now);
    if (!names.empty()) return wrong(names);
    bool whole_copy = false;
    for (const std::wstring& name : names_in(shared.folder().path())) {
        if (name == L"list.txt") continue;
        if (is_new_file_name(name)) {
            const bool whole = bytes_of(shared.folder().prefix() + name) == l.bytes;
            whole_copy = whole_copy || whole;
            if (whole && *failed_call()) continue;
            if (mode == failure_mode::from_then_on && *failed_call()) continue;
        }
        return wrong("another file in the folder: " + utf8(name));
    }
    if (s == saved::one) return now == l.bytes ? right() : wrong("1, but the list holds other bytes");
    if (s != saved::none) return wrong("neither 1 nor nil");
    if (now == old_list()) return failure();
    return whole_copy ? failure()
                      : wrong("nil, the list is changed and no whole copy of the new lines is beside it");
}

TEST(FileSweep, SaveInPlaceWritesTheWholeListOrKeepsACopy) {
    lua_state state;
    lua_State* L = state.L;
    ASSERT_NE(L, nullptr);
    // Shorter than the old list, and longer, copied in several chunks: a few long lines, since
    // every line is a block the heap checker validates at each step. (The export's several
    // writes are swept over a replaced file.)
    for (int count : {3, 40}) {
        const list l = make_list(count, count > 3 ? 1500 : 150);
        ASSERT_EQ(l.bytes.size() > old_list().size(), count > 3);
        push_lines(L, l.lines);
        const int table = lua_gettop(L);
        for (sharer by : {sharer::reader, sharer::second_name}) {
            shared_list shared(by);
            const std::string what = "Save in place, " + std::to_string(count) + " lines, " + sharer_name(by);
            sweep(
                what, [&] { shared.reset(); }, [&] { return call_save(L, table, utf8(shared.path())); },
                [&](saved s, failure_mode mode) { return judge(shared, l, s, mode); });
        }
        lua_pop(L, 1);
    }
}

// Which failure leaves what: before the list is touched, where a longer list grows the file past
// its old end and where a shorter list's new length is refused (as for a file another program
// maps), the old bytes stay and nothing is left beside; once the old bytes are being overwritten,
// the new file stays beside the list with the new lines whole.
TEST(FileSweep, SaveInPlaceKeepsTheOldListUntilTheNewIsWhole) {
    enum class leaves { old_list, whole_copy_beside };
    const list shorter = make_list(3);
    const list longer = make_list(40, 1500);
    ASSERT_LT(shorter.bytes.size(), old_list().size());
    ASSERT_GT(longer.bytes.size(), old_list().size());
    ASSERT_LT(longer.bytes.size(), 256u * 1024) << "the export writes it in more than one call";
    const struct {
        const char* what;
        sharer by;
        const list& l;
        const char* function;
        unsigned long n;  // the n-th call of the function fails, alone
        leaves expected;
    } cases[] = {
        {"the new file's flush", sharer::reader, shorter, "FlushFileBuffers", 1, leaves::old_list},
        {"the new file's flush", sharer::second_name, longer, "FlushFileBuffers", 1, leaves::old_list},
        // The export writes the new file in one call; the next write is into the list.
        {"the first write past the old end", sharer::reader, longer, "WriteFile", 2, leaves::old_list},
        {"the first write past the old end", sharer::second_name, longer, "WriteFile", 2, leaves::old_list},
        {"the first read of the new file, a longer list", sharer::reader, longer, "ReadFile", 1,
         leaves::old_list},
        {"the first write over the old bytes", sharer::reader, shorter, "WriteFile", 2,
         leaves::whole_copy_beside},
        {"the first read of the new file, a shorter list", sharer::reader, shorter, "ReadFile", 1,
         leaves::whole_copy_beside},
        {"the shorter length, set first", sharer::reader, shorter, "SetEndOfFile", 1, leaves::old_list},
        {"the shorter length, set first", sharer::second_name, shorter, "SetEndOfFile", 1, leaves::old_list},
        {"the first write over the old bytes", sharer::second_name, shorter, "WriteFile", 2,
         leaves::whole_copy_beside},
        {"the list's flush", sharer::second_name, shorter, "FlushFileBuffers", 2, leaves::whole_copy_beside},
        {"the list's flush", sharer::reader, longer, "FlushFileBuffers", 2, leaves::whole_copy_beside},
    };
    lua_state state;
    lua_State* L = state.L;
    ASSERT_NE(L, nullptr);
    for (const auto& c : cases) {
        const std::string what = std::string(c.what) + ", " + sharer_name(c.by) + " (" + c.function + " " +
                                 std::to_string(c.n) + ")";
        push_lines(L, c.l.lines);
        const int table = lua_gettop(L);
        shared_list shared(c.by);
        shared.reset();
        fail_call_of(c.function, c.n, failure_mode::once);
        EXPECT_EQ(call_save(L, table, utf8(shared.path())), saved::none) << what;
        EXPECT_TRUE(stop_failing()) << what << ": the call was not reached";
        std::optional<std::string> now;
        EXPECT_EQ(shared.check_names(now), "") << what;
        std::wstring beside;
        for (const std::wstring& name : names_in(shared.folder().path()))
            if (name != L"list.txt") beside = name;
        if (c.expected == leaves::old_list) {
            EXPECT_EQ(now, old_list()) << what;
            EXPECT_EQ(beside, L"") << what << ": a file is left beside the list";
        } else {
            ASSERT_TRUE(is_new_file_name(beside)) << what << ": no new file beside the list";
            EXPECT_EQ(bytes_of(shared.folder().prefix() + beside), c.l.bytes) << what;
            EXPECT_EQ(names_in(shared.folder().path()).size(), 2u) << what;
        }
        lua_pop(L, 1);
    }
}

// The list is written in place only where the system refused the replacement's open for sharing
// (a reader that lets others write) or the file has a second name: an open refused for another
// reason (no access) refuses the Save, whoever shares the list.
TEST(FileSweep, SaveInPlaceOnlyAfterASharingRefusal) {
    lua_state state;
    lua_State* L = state.L;
    ASSERT_NE(L, nullptr);
    const list l = make_list(3);
    push_lines(L, l.lines);
    const int table = lua_gettop(L);
    for (sharer by : {sharer::reader, sharer::second_name, sharer::nobody}) {
        shared_list shared(by);
        shared.reset();
        fail_first_call_of("CreateFileW", failure_mode::once);  // ERROR_ACCESS_DENIED
        EXPECT_EQ(call_save(L, table, utf8(shared.path())), saved::none) << sharer_name(by);
        EXPECT_TRUE(stop_failing()) << sharer_name(by);
        std::optional<std::string> now;
        EXPECT_EQ(shared.check_names(now), "") << sharer_name(by);
        EXPECT_TRUE(now == old_list()) << sharer_name(by) << ": the old list is changed";
        EXPECT_EQ(names_in(shared.folder().path()).size(), 1u)
            << sharer_name(by) << ": a file beside the list";
        EXPECT_EQ(call_save(L, table, utf8(shared.path())), saved::one)
            << sharer_name(by) << ", once allowed";
        EXPECT_TRUE(bytes_of(shared.path()) == l.bytes) << sharer_name(by) << ", once allowed";
    }
}

// A write the system shortens without failing is followed by one for the rest: with every write
// cut to 1,000 bytes, a list of more than one chunk (of the export's conversion and of the copy in
// place) arrives whole, written to the new file and copied over the list, longer or shorter. (A
// few long lines, since every line is a block the heap checker validates at each step.)
TEST(FileSweep, SaveWritesEveryByteThroughShortWrites) {
    const list longer = make_list(300, 2200);
    const list shorter = make_list(20, 2000);
    ASSERT_GT(longer.bytes.size(), 256u * 1024) << "more than one chunk of the export";
    ASSERT_GT(shorter.bytes.size(), 32u * 1024) << "more than one chunk of the copy";
    ASSERT_LT(shorter.bytes.size(), old_list().size());
    const struct {
        sharer by;
        const list& l;
        const char* size;
    } cases[] = {
        {sharer::nobody, longer, "a longer list"},        {sharer::reader, longer, "a longer list"},
        {sharer::second_name, longer, "a longer list"},   {sharer::reader, shorter, "a shorter list"},
        {sharer::second_name, shorter, "a shorter list"},
    };
    lua_state state;
    lua_State* L = state.L;
    ASSERT_NE(L, nullptr);
    for (const auto& c : cases) {
        const std::string what = std::string(c.size) + ", " + sharer_name(c.by);
        push_lines(L, c.l.lines);
        const int table = lua_gettop(L);
        shared_list shared(c.by);
        shared.reset();
        cap_writes(1000);
        const saved s = call_save(L, table, utf8(shared.path()));
        cap_writes(std::nullopt);
        EXPECT_EQ(s, saved::one) << what;
        std::optional<std::string> now;
        EXPECT_EQ(shared.check_names(now), "") << what;
        EXPECT_TRUE(now == c.l.bytes)
            << what << ": the list holds other bytes than the new lines (" << (now ? now->size() : 0)
            << " bytes, the new lines " << c.l.bytes.size() << ")";
        EXPECT_EQ(names_in(shared.folder().path()).size(), 1u) << what << ": a file beside the list";
        lua_pop(L, 1);
    }
}

}  // namespace
}  // namespace file_sweep
