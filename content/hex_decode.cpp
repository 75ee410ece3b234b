/*
 * Turns pairs of hexadecimal digits into bytes, checking sizes and pointers before the first write
 * and the digits as it goes.
 */
#include "hex_decode.h"
#include <climits>

namespace content {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int hex_decode(const char* text, size_t length, unsigned char* out, size_t out_size) {
    if (length % 2 != 0 || !out || out_size < length / 2) return -1;
    // The count is returned as an int, hence the upper limit. Null text passes only with length 0.
    if (length / 2 > INT_MAX || (length && !text)) return -1;
    for (size_t i = 0; i < length / 2; ++i) {
        int high = digit_value(text[2 * i]);
        int low = digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return -1;
        // "4f" gives 4 << 4 | 15 = 0x4F.
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return static_cast<int>(length / 2);
}

}  // namespace content
