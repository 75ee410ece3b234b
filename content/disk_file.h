// Only a disk file is measured or read. A device (a serial port, a printer, the console), a pipe
// or a socket answers a read only when it has data, perhaps never, and the size it gives is no
// file's.
#pragma once
#include <windows.h>

namespace content {

// Whether file is open on a file or a folder of a disk.
bool is_disk_file(HANDLE file) noexcept;

}  // namespace content
