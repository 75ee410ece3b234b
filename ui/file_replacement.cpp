// The new file is named ~hollet-save-PID-N.tmp (the process id and a count of this process, in
// hexadecimal) and created only where no file of that name exists, so it never takes the place
// of a file of the user's. It lives from its creation to the replacement; a host that dies in
// between leaves it behind, holding the new lines or a part of them, and nothing removes it.
#include "file_replacement.h"
#include <cwchar>
#include "content/full_path.h"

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
    target_ = content::full_path_of(path);
    return !target_.empty() && target_replaceable() && create_beside();
}

// Opening the target as the replacement will (to write and to delete it) tells beforehand what
// would stop it: a folder, a read-only file, no access, a file another program holds without
// sharing. Only a missing file in an existing folder is no reason to stop.
bool file_replacement::target_replaceable() noexcept {
    com::unique_file target(CreateFileW(target_.c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    target_exists_ = target.is_valid();
    return target_exists_ || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool file_replacement::create_beside() noexcept {
    const size_t name_at = target_.find_last_of(L'\\');
    if (name_at == std::wstring::npos || name_at + 1 == target_.size()) return false;
    try {
        for (int attempt = 0; attempt < name_attempts; ++attempt) {
            temporary_ = target_.substr(0, name_at + 1) + temporary_name();
            file_.reset(CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
    const bool flushed = FlushFileBuffers(file_.get()) != FALSE;
    const bool closed = file_.reset();
    if (flushed && closed && (target_exists_ ? replace_target() : move_into_place())) {
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

// The target keeps its attributes and security. Should the system take the target away and then
// fail to move the new file in, the old content is gone either way: the new content takes its
// place, and if even that fails the new file stays, the only copy of the lines left.
bool file_replacement::replace_target() noexcept {
    if (ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr, 0, nullptr, nullptr)) return true;
    if (GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return false;
    if (move_into_place()) return true;
    temporary_.clear();  // so that discard() keeps it
    return false;
}

bool file_replacement::move_into_place() noexcept {
    return MoveFileExW(temporary_.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void file_replacement::discard() noexcept {
    file_.reset();
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

}  // namespace ui
