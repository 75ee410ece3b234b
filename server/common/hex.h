#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Upper-case hexadecimal text of a byte run, two digits per byte, high half first.
std::string to_upper_hex(const std::uint8_t* bytes, std::size_t count);

// True when text is exactly `digits` hexadecimal digits (either case).
bool is_hex_text(std::string_view text, std::size_t digits);

// The same text with a-f raised to A-F.
std::string upper_cased(std::string_view text);
