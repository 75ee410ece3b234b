// next_selected_path over answers laid out as the Explorer-style dialog writes them.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ui/selected_paths.h"

namespace {

// All paths of an answer; buffer holds the answer's characters, the record is sized to it.
std::vector<std::wstring> paths_of(std::wstring buffer) {
    // The parameter is a copy, which gives the record a writable buffer that lives until the paths
    // are collected.
    OPENFILENAMEW record{};
    record.lpstrFile = &buffer[0];
    record.nMaxFile = static_cast<DWORD>(buffer.size());
    std::vector<std::wstring> paths;
    // Each call moves the cursor on and sets it to null after the last path. The limit of 100 ends
    // the loop should the cursor never become null.
    for (const wchar_t* cursor = record.lpstrFile; cursor && paths.size() < 100;)
        paths.push_back(ui::next_selected_path(record, cursor));
    return paths;
}

// The length is passed because the answers contain NULs, at which a plain conversion from a
// literal would stop.
std::wstring answer(const wchar_t* text, size_t length) { return std::wstring(text, length); }

struct answer_case {
    const char* what;
    std::wstring buffer;
    std::vector<std::wstring> paths;
};

TEST(NextSelectedPath, ReadsEachLayoutOfTheAnswer) {
    // A single text is a full path; with more texts, the first is the folder and the others are
    // names in it. In the second case the folder and its NUL take 8 characters, three names of 6
    // with their NULs reach 26, and closing NULs fill the 28.
    const answer_case cases[] = {
        {"one full path", answer(L"C:\\data\\one.txt\0\0", 17), {L"C:\\data\\one.txt"}},
        {"a folder with three names, in their order",
         answer(L"C:\\data\0c.txt\0a.txt\0b.txt\0\0", 28),
         {L"C:\\data\\c.txt", L"C:\\data\\a.txt", L"C:\\data\\b.txt"}},
        {"a root folder gets no second backslash",
         answer(L"C:\\\0a.txt\0b.txt\0\0", 17),
         {L"C:\\a.txt", L"C:\\b.txt"}},
        {"an empty folder gives a backslash and the name",
         answer(L"\0a.txt\0b.txt\0\0", 14),
         {L"\\a.txt", L"\\b.txt"}},
        {"a forward slash ends a folder without backslashes",
         answer(L"/tmp/\0a\0b\0\0", 11),
         {L"/tmp/a", L"/tmp/b"}},
        {"a backslash after the last slash decides",
         answer(L"C:\\x/y\0a\0b\0\0", 11),
         {L"C:\\x/y\\a", L"C:\\x/y\\b"}},
        {"a zero-filled rest after the answer is not read",
         answer(L"C:\\d\0a\0b\0\0\0\0\0\0", 14),
         {L"C:\\d\\a", L"C:\\d\\b"}},
    };
    for (const answer_case& c : cases) EXPECT_EQ(paths_of(c.buffer), c.paths) << c.what;
}

TEST(NextSelectedPath, StopsAtTheRecordsEnd) {
    // An answer that fills the buffer without its closing terminators.
    EXPECT_EQ(paths_of(answer(L"C:\\d\0a\0bc", 9)), (std::vector<std::wstring>{L"C:\\d\\a", L"C:\\d\\bc"}));
    // All 7 characters belong to the path, so the end must come from nMaxFile and not from a NUL.
    EXPECT_EQ(paths_of(answer(L"C:\\only", 7)), std::vector<std::wstring>{L"C:\\only"});
}

TEST(NextSelectedPath, ANullCursorGivesNothing) {
    std::wstring buffer = answer(L"C:\\a\0\0", 6);
    OPENFILENAMEW record{};
    record.lpstrFile = &buffer[0];
    record.nMaxFile = static_cast<DWORD>(buffer.size());
    const wchar_t* cursor = nullptr;
    // The record does hold a path, so the empty result comes from the null cursor alone.
    EXPECT_EQ(ui::next_selected_path(record, cursor), L"");
    EXPECT_EQ(cursor, nullptr);
}

}  // namespace
