// Hexadecimal text to bytes: two digits per byte, high half first, either case.
#pragma once
#include <cstddef>

namespace content {

// The number of bytes written (length / 2), or -1 for an odd length, no or too small a buffer, or
// a character that is not a digit (bytes written before it stay written).
int hex_decode(const char* text, size_t length, unsigned char* out, size_t out_size);

}  // namespace content
