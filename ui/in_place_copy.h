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

// Writes from's bytes over to's from the start and flushes it; to ends after them. Its new length
// comes before any old byte is overwritten, so that what may refuse the copy refuses it while the
// file is still as it was: a longer content first writes the part beyond the old end (a full disk
// refuses it, and the file is cut back to its old bytes), a shorter one first cuts the file (a
// program that maps it refuses that).
copy_result copy_in_place(HANDLE from, HANDLE to) noexcept;

}  // namespace ui
