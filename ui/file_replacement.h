// A file written beside the one it replaces and put in its place in one step: the path holds
// either what it held before or everything written, never a part of it. A path that names a link
// writes the file the link names; a file that cannot be replaced (it has other names, or another
// program holds it and lets it be written but not deleted) takes the complete new content in
// place, where no other handle may write it.
#pragma once
#include <windows.h>
#include <string>
#include "com/unique_handle.h"
#include "save_target.h"

namespace ui {

class file_replacement {
public:
    file_replacement() = default;
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;
    // What was written and not committed goes.
    ~file_replacement() { discard(); }

    // Checks that path names a file this process may write, or none in a folder that exists, and
    // creates the new file beside the file itself. False, with nothing changed, when it cannot.
    bool begin(const std::wstring& path) noexcept;

    // Where the new content goes, from begin() until commit() or discard().
    HANDLE handle() const noexcept { return file_.get(); }

    // Flushes the new file and puts its content in the target's place. False when any step
    // fails: the target is then as it was and the new file is gone, except where the target's
    // old content is gone already (the replacement took it away, or a part of it was overwritten
    // in place); the new file then stays, the only whole copy of the lines.
    bool commit() noexcept;

    // Closes and deletes the new file; the target stays as it was.
    void discard() noexcept;

private:
    bool create_beside() noexcept;
    bool replace_target() noexcept;
    bool move_into_place() noexcept;
    bool write_in_place() noexcept;

    save_target target_;
    std::wstring temporary_;  // the new file, in the target's folder; empty when there is none
    com::unique_file file_;
};

}  // namespace ui
