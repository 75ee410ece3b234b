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
