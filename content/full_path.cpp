/*
 * Runs GetFullPathNameW through com::system_text and turns an exception into the empty text, since
 * one leaving a noexcept function would end the program.
 */
#include "full_path.h"
#include "com/system_text.h"

namespace content {

std::wstring full_path_of(const std::wstring& path) noexcept {
    if (path.empty()) return std::wstring();
    try {
        return com::system_text([&](wchar_t* buffer, DWORD size) {
            return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
        });
    } catch (...) {
        return std::wstring();
    }
}

}  // namespace content
