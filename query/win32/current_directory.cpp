#include "current_directory.h"
#include <windows.h>
#include "com/system_text.h"

namespace zq::win32 {

// Sized from the system's answer rather than a fixed MAX_PATH buffer: a longer directory would
// otherwise come back unread and could not be restored.
std::wstring current_directory() {
    return com::system_text([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

current_directory_swap::current_directory_swap(const std::wstring& folder) : saved_(current_directory()) {
    if (saved_.empty() || folder.empty()) return;
    changed_ = SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

current_directory_swap::~current_directory_swap() {
    if (changed_) SetCurrentDirectoryW(saved_.c_str());
}

}  // namespace zq::win32
