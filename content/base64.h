// Standard base64 (alphabet A-Z a-z 0-9 + /), "=" padding to a multiple of four, no line breaks.
#pragma once
#include <cstddef>
#include <string>

namespace content {

// Empty for no bytes, and when memory for the text runs out.
std::string base64_encode(const void* bytes, size_t count) noexcept;

}  // namespace content
