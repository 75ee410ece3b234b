// A file written beside the one it replaces and put in its place in one step: the path holds
// either what it held before or everything written, never a part of it.
#pragma once
#include <windows.h>
#include <string>
#include "com/unique_handle.h"

namespace ui {

class file_replacement {
public:
    file_replacement() = default;
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;
    // What was written and not committed goes.
    ~file_replacement() { discard(); }

    // Checks that path names a file this process may write and replace, or none in a folder that
    // exists, and creates the new file beside it. False, with nothing changed, when it cannot.
    bool begin(const std::wstring& path) noexcept;

    // Where the new content goes, from begin() until commit() or discard().
    HANDLE handle() const noexcept { return file_.get(); }

    // Flushes and closes the new file and puts it in the target's place. False when any step
    // fails: the target is then as it was and the new file is gone.
    bool commit() noexcept;

    // Closes and deletes the new file; the target stays as it was.
    void discard() noexcept;

private:
    bool target_replaceable() noexcept;
    bool create_beside() noexcept;
    bool replace_target() noexcept;
    bool move_into_place() noexcept;

    std::wstring target_;     // full path
    std::wstring temporary_;  // the new file, in the target's folder; empty when there is none
    bool target_exists_ = false;
    com::unique_file file_;
};

}  // namespace ui
