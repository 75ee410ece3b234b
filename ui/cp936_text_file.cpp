#include "cp936_text_file.h"
#include <algorithm>
#include <climits>
#include <cstdint>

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
    pending_size_ = 0;
    return true;
}

// Copied byte by byte, each line feed with a carriage return before it, into a buffer that only
// grows: a line costs no call of the library, which over a million lines costs more than the
// copy itself.
void cp936_text_file::add_line(const char* utf8, size_t count) noexcept {
    if (failed_) return;
    if (count > (SIZE_MAX - 2) / 2) {
        failed_ = true;
        return;
    }
    const size_t most = 2 * count + 2;  // every byte a line feed, and the line's own end
    if (pending_.size() - pending_size_ < most) {
        try {
            pending_.resize(std::max(2 * pending_.size(), pending_size_ + most));
        } catch (...) {
            failed_ = true;
            return;
        }
    }
    char* out = &pending_[pending_size_];
    for (const char* end = utf8 + count; utf8 < end && *utf8; ++utf8) {
        if (*utf8 == '\n') *out++ = '\r';
        *out++ = *utf8;
    }
    *out++ = '\r';
    *out++ = '\n';
    pending_size_ = static_cast<size_t>(out - pending_.data());
    if (pending_size_ >= write_threshold) write_pending();
}

// Through buffers kept from chunk to chunk and sized for the most a conversion can give (a UTF-16
// unit for each UTF-8 byte, two bytes of code page 936 for each unit), so that a chunk costs one
// pass of each converter and no allocation. A failed conversion (nothing of a non-empty text came
// out) fails the file.
size_t cp936_text_file::convert_pending() noexcept {
    if (pending_size_ > INT_MAX / 2) return 0;
    const int count = static_cast<int>(pending_size_);
    try {
        if (wide_.size() < pending_size_) wide_.resize(pending_size_);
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
    if (pending_size_ == 0 || failed_) return;
    size_t left = convert_pending();
    pending_size_ = 0;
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
