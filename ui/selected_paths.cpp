/*
 * Walks the NUL-separated answer one path per call, with the caller's cursor as the only state.
 * The folder is read again from the buffer's start each time, so the buffer must stay unchanged
 * until the cursor is null.
 */
#include "selected_paths.h"
#include <algorithm>

namespace ui {
namespace {

std::wstring joined(const std::wstring& folder, const wchar_t* name, size_t name_length) {
    size_t separator = folder.rfind(L'\\');
    if (separator == std::wstring::npos) separator = folder.rfind(L'/');
    std::wstring path = folder;
    if (folder.empty() || separator != folder.size() - 1) path += L'\\';
    path.append(name, name_length);
    return path;
}

}  // namespace

std::wstring next_selected_path(const OPENFILENAMEW& record, const wchar_t*& cursor) {
    const wchar_t* begin = record.lpstrFile;
    const wchar_t* end = begin ? begin + record.nMaxFile : nullptr;
    if (!cursor || !begin || cursor < begin || cursor >= end) {
        cursor = nullptr;
        return {};
    }
    auto length_at = [end](const wchar_t* p) { return static_cast<size_t>(std::find(p, end, L'\0') - p); };

    const size_t folder_length = length_at(begin);
    if (cursor == begin) {
        const wchar_t* after_first = begin + folder_length + 1;
        if (after_first >= end || *after_first == L'\0') {
            cursor = nullptr;
            return std::wstring(begin, folder_length);
        }
        cursor = after_first;
    }

    const size_t name_length = length_at(cursor);
    std::wstring path = joined(std::wstring(begin, folder_length), cursor, name_length);
    const wchar_t* next = cursor + name_length + 1;
    // With the folder C:\d and the names a and b, the first call returns C:\d\a and leaves the
    // cursor at b; the second returns C:\d\b and sets it to null.
    cursor = (next >= end || *next == L'\0') ? nullptr : next;
    return path;
}

}  // namespace ui
