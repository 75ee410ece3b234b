// The new file is named ~hollet-save-PID-N.tmp (the process id and a count of this process, in
// hexadecimal) and created only where no file of that name exists, so it never takes the place
// of a file of the user's. It lives from its creation to the replacement; a host that dies in
// between leaves it behind, holding the new lines or a part of them, and nothing removes it.
#include "file_replacement.h"
#include <cwchar>
#include "content/full_path.h"
#include "in_place_copy.h"

namespace ui {
namespace {

// A name the process has not used yet: a file left by a process that had the same id before is
// never opened, since the new file is created only where none exists.
std::wstring temporary_name() {
    static LONG count = 0;
    wchar_t name[48];
    std::swprintf(name, sizeof name / sizeof name[0], L"~hollet-save-%lx-%lx.tmp", GetCurrentProcessId(),
                  static_cast<unsigned long>(InterlockedIncrement(&count)));
    return name;
}

constexpr int name_attempts = 16;

}  // namespace

bool file_replacement::begin(const std::wstring& path) noexcept {
    discard();
    const std::wstring full = content::full_path_of(path);
    return !full.empty() && find_save_target(full, target_) && create_beside();
}

// Beside the file itself, not beside a link to it: the replacement moves within one folder.
// Readable too, since writing in place copies from it.
bool file_replacement::create_beside() noexcept {
    const std::wstring& target = target_.path;
    const size_t name_at = target.find_last_of(L'\\');
    if (name_at == std::wstring::npos || name_at + 1 == target.size()) return false;
    try {
        for (int attempt = 0; attempt < name_attempts; ++attempt) {
            temporary_ = target.substr(0, name_at + 1) + temporary_name();
            file_.reset(CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_.is_valid()) return true;
            if (GetLastError() != ERROR_FILE_EXISTS) break;
        }
    } catch (...) {
    }
    temporary_.clear();
    return false;
}

bool file_replacement::commit() noexcept {
    if (!file_.is_valid()) return false;
    if (!FlushFileBuffers(file_.get())) {
        discard();
        return false;
    }
    if (target_.in_place) return write_in_place();
    if (file_.reset() && (target_.exists ? replace_target() : move_into_place())) {
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

// The target keeps its attributes and security. Should the system take the target away (or move
// it to another name) and then fail to move the new file in, nothing is left at the target's path:
// the new content takes its place, and if even that fails the new file stays, the only copy of the
// lines the user can find.
bool file_replacement::replace_target() noexcept {
    if (ReplaceFileW(target_.path.c_str(), temporary_.c_str(), nullptr, 0, nullptr, nullptr)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        return false;
    if (move_into_place()) return true;
    temporary_.clear();  // so that discard() keeps it
    return false;
}

bool file_replacement::move_into_place() noexcept {
    return MoveFileExW(temporary_.c_str(), target_.path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// The new file is whole and flushed before the target is touched. Once a part of the target is
// overwritten, a failure keeps the new file: it then holds the only whole copy of the lines.
bool file_replacement::write_in_place() noexcept {
    const copy_result copied = copy_in_place(file_.get(), target_.in_place.get());
    const bool closed = target_.in_place.reset();
    if (copied == copy_result::part_written || (copied == copy_result::copied && !closed))
        temporary_.clear();  // so that discard() keeps it
    discard();
    return copied == copy_result::copied && closed;
}

void file_replacement::discard() noexcept {
    file_.reset();
    target_.in_place.reset();
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

}  // namespace ui
