/*
 * Encodes bytes by packing each three into a 24-bit number and cutting it into four 6-bit alphabet
 * indexes, with a padded group for a remainder.
 */
#include "base64.h"

namespace content {

std::string base64_encode(const void* bytes, size_t count) noexcept {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string text;
    if (!p || count == 0) return text;
    try {
        // Every started group of three takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
        text.reserve((count + 2) / 3 * 4);  // all of it: the appends below never allocate
    } catch (...) {
        return std::string();
    }
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Bytes 4D 61 6E give indexes 19, 22, 5 and 46: "TWFu".
        unsigned v = unsigned(p[i]) << 16 | unsigned(p[i + 1]) << 8 | p[i + 2];
        text += alphabet[v >> 18];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
        text += alphabet[v & 63];
    }
    if (size_t rest = count - i) {
        // A single 4D gives indexes 19 and 16, then two pads: "TQ==".
        unsigned v = unsigned(p[i]) << 16 | (rest == 2 ? unsigned(p[i + 1]) << 8 : 0);
        text += alphabet[v >> 18];
        text += alphabet[(v >> 12) & 63];
        text += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace content
