// The new content of a file that cannot be replaced, since another name or another program
// shares it: copied over the file's own bytes from the complete new file beside it.
#pragma once
#include <windows.h>

namespace ui {

enum class copy_result {
    copied,        // the file holds exactly the new bytes, flushed
    old_kept,      // it failed and the file holds its old bytes
    part_written,  // it failed after some of the old bytes were overwritten
};

// Writes from's bytes over to's from the start, ends to after them and flushes it. When the new
// content is longer, the part beyond the old end goes first, so that a failure there (a full
// disk) can still cut the file back to its old bytes.
copy_result copy_in_place(HANDLE from, HANDLE to) noexcept;

}  // namespace ui
