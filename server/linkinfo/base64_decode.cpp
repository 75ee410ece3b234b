/*
 * Turns base64 text into bytes four characters at a time and rejects the whole text at the first
 * group that breaks a rule. Each character gives six bits of a 24-bit group, from which one to
 * three bytes are taken.
 */
#include "linkinfo/base64_decode.h"

#include <cstdint>

// Gives -1 for '=' as well, so padding anywhere but in its one or two places at the end fails the
// decode.
static int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t data_chars = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // A padding place adds six zero bits, which keeps the shifts below the same for each
            // group: "QQ==" gives 16, 16, 0, 0, so the group is 0x410000 and the one byte is 'A'.
            int value = 0;
            if (j < data_chars) {
                value = sextet(text[i + j]);
                if (value < 0) return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out += static_cast<char>(group >> 16 & 0xFF);
        if (data_chars >= 3) out += static_cast<char>(group >> 8 & 0xFF);
        if (data_chars == 4) out += static_cast<char>(group & 0xFF);
        // Bits that no output byte carries must be zero, or two texts would mean one thing.
        if ((data_chars == 2 && (group & 0xFFFF) != 0) || (data_chars == 3 && (group & 0xFF) != 0))
            return std::nullopt;
    }
    return out;
}
