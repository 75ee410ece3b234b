// The full form of a path, as the file system resolves it against the current directory now.
#pragma once
#include <string>

namespace content {

// The full path that path names at this moment (relative paths resolved against the current
// directory, "." and ".." folded, slashes turned into backslashes), so that a later change of the
// current directory cannot move it. Empty for an empty path, when the system cannot form it, or
// when memory runs out.
std::wstring full_path_of(const std::wstring& path) noexcept;

}  // namespace content
