// The text conversions with explicit counts: no terminator is looked for, and every conversion
// replaces the output.
#include <gtest/gtest.h>
#include <string>
#include "content/text_conversions.h"

namespace {

TEST(TextConversions, Utf8AndUtf16BothWays) {
    const struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xE6\x96\x87\xE4\xBB\xB6.bin", L"\u6587\u4EF6.bin"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // a character outside the basic plane: a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::wstring wide = L"previous";
        content::utf8_to_utf16(c.utf8.data(), c.utf8.size(), wide);
        EXPECT_TRUE(wide == c.utf16) << c.utf8;
        std::string narrow = "previous";
        content::utf16_to_utf8(c.utf16.data(), c.utf16.size(), narrow);
        EXPECT_EQ(narrow, c.utf8);
    }
    std::wstring wide = L"previous";
    content::utf8_to_utf16("abcdef", 3, wide);
    EXPECT_TRUE(wide == L"abc") << "only count bytes are read";
    content::utf8_to_utf16(nullptr, 3, wide);
    EXPECT_TRUE(wide.empty());
}

// A path converts exactly or not at all: every byte sequence that is not UTF-8 gives no path,
// where the lenient conversion would put U+FFFD in its place.
TEST(TextConversions, APathThatIsNotUtf8ConvertsToNoPath) {
    const struct {
        std::string utf8;
        bool converts;
        std::wstring utf16;
    } cases[] = {
        {"", true, L""},
        {"C:\\data\\plain.txt", true, L"C:\\data\\plain.txt"},
        {"\xE6\x96\x87\xE4\xBB\xB6.bin", true, L"\u6587\u4EF6.bin"},
        {"\xF0\x9F\x98\x80", true, L"\xD83D\xDE00"},
        {"\xEF\xBF\xBD.bin", true, L"\xFFFD.bin"},  // U+FFFD itself is a character like any other
        {std::string("a\0b", 3), true, std::wstring(L"a\0b", 3)},
        {"\x80.bin", false, L""},  // a continuation byte with no lead byte
        {"a\xFFz", false, L""},    // a byte that UTF-8 never uses
        {"\xFE", false, L""},
        {"name\xC3", false, L""},  // a sequence cut short at the end
        {"\xE6\x96.bin", false, L""},
        {"\xF0\x9F\x98", false, L""},
        {"\xC3(", false, L""},                 // a lead byte followed by no continuation
        {"\xC0\xAF", false, L""},              // "/" in two bytes (overlong)
        {"\xE0\x80\xAF", false, L""},          // "/" in three bytes
        {"\xED\xA0\x80", false, L""},          // half of a surrogate pair, on its own
        {"\xF4\x90\x80\x80", false, L""},      // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, L""},  // a five-byte form
        {"\xE9\x9D\x9E\xFF\xE9\x9D\x9E", false, L""},
    };
    for (const auto& c : cases) {
        std::wstring wide = L"previous";
        EXPECT_EQ(content::utf8_path_to_utf16(c.utf8.data(), c.utf8.size(), wide), c.converts) << c.utf8;
        EXPECT_TRUE(wide == c.utf16) << c.utf8;
        std::wstring lenient;
        content::utf8_to_utf16(c.utf8.data(), c.utf8.size(), lenient);
        if (c.converts) EXPECT_TRUE(lenient == c.utf16) << c.utf8 << ": both conversions agree on UTF-8";
    }
    std::wstring wide = L"previous";
    EXPECT_TRUE(content::utf8_path_to_utf16("abc\xFF", 3, wide)) << "only count bytes are read";
    EXPECT_TRUE(wide == L"abc");
    EXPECT_TRUE(content::utf8_path_to_utf16(nullptr, 3, wide));
    EXPECT_TRUE(wide.empty());
}

TEST(TextConversions, Cp936) {
    const struct {
        std::string utf8;
        std::string cp936;
    } cases[] = {
        {"", ""},
        {"abc\r\n", "abc\r\n"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},  // two Chinese characters
        {"\xE2\x82\xAC", "\x80"},                          // the euro sign has a code in 936
        {"\xE0\xB8\x81", "?"},                             // no code (Thai): the default character
    };
    for (const auto& c : cases) {
        std::string out = "previous";
        content::utf8_to_cp936(c.utf8.data(), c.utf8.size(), out);
        EXPECT_EQ(out, c.cp936) << c.utf8;
    }
}

}  // namespace
