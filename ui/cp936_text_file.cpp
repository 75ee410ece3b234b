#include "cp936_text_file.h"
#include <climits>
#include <cstring>

namespace ui {
namespace {

// Lines gather as UTF-8 and go out converted once this much has gathered: a line never splits
// across two conversions, so no character does either.
constexpr size_t write_threshold = 256 * 1024;

constexpr UINT cp936 = 936;

}  // namespace

bool cp936_text_file::open(const std::wstring& path) {
    if (!file_.begin(path)) return false;
    failed_ = false;
    pending_.clear();
    try {
        pending_.reserve(write_threshold + 1024);
    } catch (...) {
        // The buffer grows on demand instead.
    }
    return true;
}

void cp936_text_file::add_line(const char* utf8, size_t count) noexcept {
    if (failed_) return;
    try {
        const char* end = utf8 + count;
        while (utf8 < end) {
            const char* feed = static_cast<const char*>(std::memchr(utf8, '\n', end - utf8));
            if (!feed) {
                pending_.append(utf8, end);
                break;
            }
            pending_.append(utf8, feed);
            pending_ += "\r\n";
            utf8 = feed + 1;
        }
        pending_ += "\r\n";
    } catch (...) {
        failed_ = true;
        return;
    }
    if (pending_.size() >= write_threshold) write_pending();
}

// Through buffers kept from chunk to chunk and sized for the most a conversion can give (a UTF-16
// unit for each UTF-8 byte, two bytes of code page 936 for each unit), so that a chunk costs one
// pass of each converter and no allocation. A failed conversion (nothing of a non-empty text came
// out) fails the file.
size_t cp936_text_file::convert_pending() noexcept {
    if (pending_.size() > INT_MAX / 2) return 0;
    const int count = static_cast<int>(pending_.size());
    try {
        if (wide_.size() < pending_.size()) wide_.resize(pending_.size());
        const int units = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), count, wide_.data(), count);
        if (units <= 0) return 0;
        if (converted_.size() < 2 * static_cast<size_t>(units))
            converted_.resize(2 * static_cast<size_t>(units));
        const int length = WideCharToMultiByte(cp936, 0, wide_.data(), units, converted_.data(),
                                               static_cast<int>(converted_.size()), nullptr, nullptr);
        return length > 0 ? static_cast<size_t>(length) : 0;
    } catch (...) {
        return 0;
    }
}

void cp936_text_file::write_pending() noexcept {
    if (pending_.empty() || failed_) return;
    size_t left = convert_pending();
    pending_.clear();
    if (left == 0) {
        failed_ = true;
        return;
    }
    const char* data = converted_.data();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!WriteFile(file_.handle(), data, chunk, &written, nullptr) || written == 0) {
            failed_ = true;
            return;
        }
        data += written;
        left -= written;
    }
}

bool cp936_text_file::close() noexcept {
    write_pending();
    if (!failed_) return file_.commit();
    file_.discard();
    return false;
}

}  // namespace ui
