#include "cp936_text_file.h"
#include <algorithm>
#include <cstdint>
#include "content/text_conversions.h"

namespace ui {
namespace {

// Lines gather as UTF-8 and go out converted once this much has gathered: a line never splits
// across two conversions, so no character does either.
constexpr size_t write_threshold = 256 * 1024;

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

void cp936_text_file::write_pending() noexcept {
    if (pending_size_ == 0 || failed_) return;
    // Through buffers kept from chunk to chunk: a chunk costs one pass of each converter and no
    // allocation. A failed conversion (nothing of a non-empty text came out) fails the file.
    size_t left = content::utf8_to_cp936(pending_.data(), pending_size_, wide_, converted_);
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
