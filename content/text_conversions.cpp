#include "text_conversions.h"
#include <windows.h>
#include <climits>
#include <new>
#include <vector>

namespace content {
namespace {

constexpr UINT cp936 = 936;

// Win32 takes int counts, where -1 means null-terminated input; clamping keeps a large size_t from
// turning negative.
int as_int(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// False when the converter refused the bytes (with flags holding MB_ERR_INVALID_CHARS, any byte
// sequence that is not UTF-8) or memory ran out; out is then empty.
bool to_utf16(const char* bytes, size_t count, DWORD flags, std::wstring& out) {
    out.clear();
    if (!bytes || count == 0) return true;
    try {
        // A UTF-8 text never yields more UTF-16 units than it has bytes.
        std::vector<wchar_t> buffer(count + 1, L'\0');
        int n = MultiByteToWideChar(CP_UTF8, flags, bytes, as_int(count), buffer.data(), as_int(count));
        if (n <= 0) return false;
        std::wstring result(buffer.data(), n);
        out.swap(result);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

// The conversions never raise. The output is emptied first: when a working buffer or the result
// cannot be had, the caller finds no text rather than whatever it held before.

void utf8_to_utf16(const char* bytes, size_t count, std::wstring& out) { to_utf16(bytes, count, 0, out); }

bool utf8_path_to_utf16(const char* bytes, size_t count, std::wstring& out) {
    return to_utf16(bytes, count, MB_ERR_INVALID_CHARS, out);
}

void utf16_to_utf8(const wchar_t* units, size_t count, std::string& out) {
    out.clear();
    if (!units || count == 0) return;
    try {
        // One UTF-16 unit needs at most three UTF-8 bytes. A surrogate pair takes four bytes for
        // two units, well within the six reserved.
        std::vector<char> buffer(3 * count + 1, '\0');
        int n = WideCharToMultiByte(CP_UTF8, 0, units, as_int(count), buffer.data(), as_int(3 * count),
                                    nullptr, nullptr);
        std::string result(buffer.data(), n > 0 ? n : 0);
        out.swap(result);
    } catch (const std::bad_alloc&) {
    }
}

void utf8_to_cp936(const char* bytes, size_t count, std::string& out) {
    out.clear();
    std::wstring wide;
    std::string converted;
    converted.resize(utf8_to_cp936(bytes, count, wide, converted));
    out.swap(converted);
}

size_t utf8_to_cp936(const char* bytes, size_t count, std::wstring& wide, std::string& out) noexcept {
    if (!bytes || count == 0 || count > INT_MAX / 2) return 0;
    const int n = static_cast<int>(count);
    try {
        if (wide.size() < count) wide.resize(count);
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, n, wide.data(), n);
        if (units <= 0) return 0;
        if (out.size() < 2 * static_cast<size_t>(units)) out.resize(2 * static_cast<size_t>(units));
        const int length = WideCharToMultiByte(cp936, 0, wide.data(), units, out.data(),
                                               static_cast<int>(out.size()), nullptr, nullptr);
        return length > 0 ? static_cast<size_t>(length) : 0;
    } catch (...) {
        return 0;
    }
}

std::string bytes_to_hex(const unsigned char* bytes, size_t count) noexcept {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Null or no bytes give the same empty text as a memory failure, so a caller can read empty as
    // failure only if it passed bytes in.
    if (!bytes || count == 0) return text;
    try {
        text.resize(2 * count);
    } catch (...) {
        return std::string();
    }
    for (size_t i = 0; i < count; ++i) {
        // The high half comes first: 0x3F becomes 3, then F.
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace content
