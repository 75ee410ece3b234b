#pragma once
#include <optional>
#include <string>
#include <string_view>

// Strict standard base64 (the alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of four):
// no line breaks, no other characters, padding only at the end, unused bits zero.
std::optional<std::string> base64_decode(std::string_view text);
