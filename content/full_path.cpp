#include "full_path.h"
#include <windows.h>

namespace content {

std::wstring full_path_of(const std::wstring& path) noexcept {
    if (path.empty()) return std::wstring();
    try {
        std::wstring full(MAX_PATH, L'\0');
        // The answer is the length needed when the buffer is too small; the current directory may
        // change between two calls, so ask until it fits.
        for (;;) {
            const DWORD length =
                GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
            if (length == 0) return std::wstring();
            if (length < full.size()) {
                full.resize(length);
                return full;
            }
            full.resize(length);
        }
    } catch (...) {
        return std::wstring();
    }
}

}  // namespace content
