// Standard base64 (alphabet A-Z a-z 0-9 + /), "=" padding to a multiple of four, no line breaks.
#pragma once
#include <cstddef>
#include <string>

namespace content {

std::string base64_encode(const void* bytes, size_t count);

}  // namespace content
