#include "disk_file.h"

namespace content {

bool is_disk_file(HANDLE file) noexcept { return GetFileType(file) == FILE_TYPE_DISK; }

}  // namespace content
