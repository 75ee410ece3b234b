#include "current_directory.h"
#include <windows.h>

namespace zq::win32 {

std::wstring current_directory() {
    // Sized from the system's answer rather than a fixed MAX_PATH buffer: a longer directory
    // would otherwise come back unread and could not be restored.
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data());
        if (n == 0) return std::wstring();
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(n);  // n counts the terminator when the buffer was too small
    }
}

current_directory_swap::current_directory_swap(const std::wstring& folder) : saved_(current_directory()) {
    if (saved_.empty() || folder.empty()) return;
    changed_ = SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

current_directory_swap::~current_directory_swap() {
    if (changed_) SetCurrentDirectoryW(saved_.c_str());
}

}  // namespace zq::win32
