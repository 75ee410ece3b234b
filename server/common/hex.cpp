/*
 * Converts bytes to hexadecimal text, and checks or normalises such text by plain character
 * ranges, so the locale has no influence.
 */
#include "common/hex.h"

std::string to_upper_hex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // For 0xAF the halves are 10 and 15, giving "AF"; neither can exceed 15, the table's last
        // digit.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

static bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_hex_text(std::string_view text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!is_hex_digit(c)) return false;
    return true;
}

std::string upper_cased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
