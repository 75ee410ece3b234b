// MD5 (RFC 1321) of one byte range.
#pragma once
#include <cstddef>

namespace content {

void md5(const void* bytes, size_t count, unsigned char digest[16]);

}  // namespace content
