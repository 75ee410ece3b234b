// The file a Save writes: what a path names, followed through every link (symbolic link,
// junction, a folder link on the way) to the file itself, and how that file takes new content.
#pragma once
#include <windows.h>
#include <string>
#include "com/unique_handle.h"

namespace ui {

struct save_target {
    // The file itself (its final path) when it exists; otherwise the full path named.
    std::wstring path;
    bool exists = false;
    // Open for writing, with nobody else let in to write, when the file must be written in place
    // rather than replaced: it has more than one name (hard links), or another program holds it
    // open without letting it be deleted but lets others write it. Invalid when the file is
    // replaced (or new).
    com::unique_file in_place;
};

// Finds the file full_path names. False, with nothing changed, when it cannot be written: a
// missing folder, a folder, a device, a read-only file, no access, a holder that lets nobody
// write it, a file written in place that another handle may write, or a file whose own path or
// number of names the system cannot give.
bool find_save_target(const std::wstring& full_path, save_target& target) noexcept;

}  // namespace ui
