// The size of a file by its path.
#pragma once
#include <cstdint>

namespace content {

inline constexpr uint64_t size_unknown = ~uint64_t(0);

// The file's byte count, or size_unknown for a directory, for what is no file of a disk (a device,
// a pipe, the console) or when no attempt can read it.
// A null or empty path also sets the last-error value to ERR_BAD_ARGUMENT.
uint64_t file_size64(const wchar_t* path);

}  // namespace content
