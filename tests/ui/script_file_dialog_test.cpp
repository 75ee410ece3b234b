// The record CScriptFileDialog hands to the system, before any dialog is shown.
#include <gtest/gtest.h>
#include <string>
#include "com/module.h"
#include "ui/script_file_dialog.h"

namespace {

TEST(ScriptFileDialog, FillsTheRecordForTheSystem) {
    // The count 12 keeps the embedded nulls: 4 + 1 for "Text", 5 + 1 for "*.txt", and the closing
    // null. Without it the string would end at "Text".
    const std::wstring filter(L"Text\0*.txt\0\0", 12);
    ui::CScriptFileDialog dialog(true, L"", L"name.txt", ui::dialog_flags, filter);
    const OPENFILENAMEW& r = dialog.record();
    EXPECT_EQ(r.lStructSize, 76u);
    EXPECT_EQ(r.Flags, 0x00880224u);
    EXPECT_EQ(r.hInstance, com::module_instance());
    // Read by count, since a plain C-string read would stop at the first null.
    EXPECT_EQ(std::wstring(r.lpstrFilter, 12), filter);
    EXPECT_EQ(r.lpstrCustomFilter, nullptr);
    EXPECT_EQ(r.nMaxCustFilter, 0u);
    EXPECT_EQ(r.nFilterIndex, 0u);
    EXPECT_EQ(r.nMaxFileTitle, 256u);
    EXPECT_NE(r.lpstrFileTitle, nullptr);
    EXPECT_EQ(r.lpstrInitialDir, nullptr);
    EXPECT_EQ(r.lpstrTitle, nullptr);
    // Fatal when null, because the next line builds a string from this pointer.
    ASSERT_NE(r.lpstrDefExt, nullptr) << "an absent extension is an empty text";
    EXPECT_EQ(std::wstring(r.lpstrDefExt), L"");
    EXPECT_NE(r.lpfnHook, nullptr);
    EXPECT_EQ(r.lCustData, 0);
    EXPECT_EQ(r.lpTemplateName, nullptr);
    EXPECT_EQ(std::wstring(dialog.file_name()), L"name.txt");

    wchar_t result[10] = {};
    dialog.set_result_buffer(result, 10);
    // Compares addresses, not text: the record must point at the caller's own array, with its size
    // in characters (10), not bytes.
    EXPECT_EQ(dialog.record().lpstrFile, result);
    EXPECT_EQ(dialog.record().nMaxFile, 10u);
}

// The initial name and the default extension alike: the dialog holds no more of either.
TEST(ScriptFileDialog, KeepsAtMost259CharactersOfTheInitialNameAndTheDefaultExtension) {
    // 258, 259 and 260 straddle the limit; 0 covers empty text, and 40000 exceeds a signed 16-bit
    // count.
    for (size_t length : {0u, 3u, 258u, 259u, 260u, 300u, 40000u}) {
        // For example, 258 stays 258, while 260 and 40000 both become 259.
        const std::wstring kept(length < 259 ? length : 259, L'n');
        ui::CScriptFileDialog named(false, L"txt", std::wstring(length, L'n'), ui::dialog_flags,
                                    std::wstring(2, L'\0'));
        EXPECT_EQ(std::wstring(named.file_name()), kept) << length;
        EXPECT_EQ(std::wstring(named.record().lpstrDefExt), L"txt");
        // The roles swap here, and the short text must come through unchanged beside the long one.
        ui::CScriptFileDialog extended(false, std::wstring(length, L'n'), L"name.txt", ui::dialog_flags,
                                       std::wstring(2, L'\0'));
        EXPECT_EQ(std::wstring(extended.record().lpstrDefExt), kept) << length;
        EXPECT_EQ(std::wstring(extended.file_name()), L"name.txt");
    }
}

}  // namespace
