/*
 * Turns the script's UTF-8 texts into wide ones, runs the system's file dialog and appends each
 * chosen path to the caller's list as UTF-8. The result buffer is only lent to the dialog object,
 * so it must live until the last path has been read from the record.
 */
#include "file_dialog.h"
#include <cderr.h>
#include <cstring>
#include <memory>
#include "content/text_conversions.h"
#include "script_file_dialog.h"
#include "selected_paths.h"

namespace ui {
namespace {

// Room for 20,000 paths of 260 characters with their terminators, and the closing terminator.
constexpr DWORD result_buffer_size = 20000 * 261 + 1;

std::wstring wide(const char* text) {
    std::wstring out;
    if (text) content::utf8_to_utf16(text, std::strlen(text), out);
    return out;
}

// The script writes "|" where the system's list has a NUL; the list ends with two NULs.
std::wstring filter_list(const char* filter) {
    std::wstring list = wide(filter);
    for (wchar_t& c : list)
        if (c == L'|') c = L'\0';
    // "Text|*.txt" gets both closing NULs here; "Text|*.txt|" already ends in one and gets one
    // more. An empty filter becomes two NULs.
    if (list.empty() || list.back() != L'\0') list += L'\0';
    list += L'\0';
    return list;
}

}  // namespace

bool show_file_dialog(bool open, const char* filter, const char* default_extension, const char* initial_name,
                      std::vector<std::string>& paths) {
    CScriptFileDialog dialog(open, wide(default_extension), wide(initial_name), dialog_flags,
                             filter_list(filter));
    std::unique_ptr<wchar_t[]> result(new wchar_t[result_buffer_size]());
    std::wcscpy(result.get(), dialog.file_name());
    dialog.set_result_buffer(result.get(), result_buffer_size);

    // Cancelling and failures other than a too small buffer return true with nothing added to
    // paths.
    if (!dialog.do_modal(GetActiveWindow())) return CommDlgExtendedError() != FNERR_BUFFERTOOSMALL;

    std::string path;
    for (const wchar_t* cursor = dialog.record().lpstrFile; cursor;) {
        const std::wstring next = next_selected_path(dialog.record(), cursor);
        content::utf16_to_utf8(next.data(), next.size(), path);
        paths.push_back(path);
    }
    return true;
}

}  // namespace ui
