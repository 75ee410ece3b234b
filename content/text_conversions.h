// Text conversions between the scripts' UTF-8, the file system's UTF-16 and code page 936, and the
// upper-case hexadecimal form of bytes. Counts are explicit: inputs need no terminator. None of them
// raises: when memory runs out the result is empty, never a previous or partial text.
#pragma once
#include <cstddef>
#include <string>

namespace content {

void utf8_to_utf16(const char* bytes, size_t count, std::wstring& out);
// A path's conversion: false, with out empty, when the bytes are not all UTF-8 (or memory runs
// out). utf8_to_utf16 would put U+FFFD in place of each bad sequence, and the path would then
// name the file whose name holds U+FFFD there. An empty text converts to the empty path.
bool utf8_path_to_utf16(const char* bytes, size_t count, std::wstring& out);
void utf16_to_utf8(const wchar_t* units, size_t count, std::string& out);
void utf8_to_cp936(const char* bytes, size_t count, std::string& out);
// The same conversion into buffers the caller keeps from call to call, grown to the most a
// conversion can give (a UTF-16 unit for each UTF-8 byte, two bytes of code page 936 for each
// unit) and never shrunk: text converted chunk by chunk costs one pass of each converter and, once
// they are large enough, no allocation. The converted text is the first bytes of out, as many as
// it returns; 0 when nothing converts (an empty text, bytes the converter refuses, no memory).
size_t utf8_to_cp936(const char* bytes, size_t count, std::wstring& wide, std::string& out) noexcept;

std::string bytes_to_hex(const unsigned char* bytes, size_t count) noexcept;

}  // namespace content
