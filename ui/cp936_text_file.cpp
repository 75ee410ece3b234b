#include "cp936_text_file.h"
#include <cstring>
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

void cp936_text_file::write_pending() noexcept {
    if (pending_.empty() || failed_) return;
    try {
        content::utf8_to_cp936(pending_.data(), pending_.size(), converted_);
    } catch (...) {
        failed_ = true;
        return;
    }
    pending_.clear();
    if (converted_.empty()) {  // the conversion itself failed: nothing of a non-empty text came out
        failed_ = true;
        return;
    }
    const char* data = converted_.data();
    size_t left = converted_.size();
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
