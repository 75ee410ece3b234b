#include "save_target.h"
#include <utility>
#include "com/system_text.h"
#include "content/disk_file.h"

namespace ui {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_existing(const std::wstring& path, DWORD access, DWORD share) noexcept {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writing in place under another writer interleaves its bytes with ours: the handle shares
// reading only, so the system refuses it while any other handle may write the file.
HANDLE open_in_place(const std::wstring& path) noexcept {
    return open_existing(path, GENERIC_WRITE, FILE_SHARE_READ);
}

// The full path of a device (NUL, CON, COM1, a pipe, a drive itself): every device name, in any
// folder, comes out of GetFullPathNameW as \\.\NAME. Such a path is never opened, since an open
// alone may reach the device (a pipe's server sees a client).
bool names_a_device(const std::wstring& full_path) noexcept {
    if (full_path.compare(0, 4, L"\\\\.\\") != 0) return false;
    const wchar_t letter = full_path.size() >= 7 ? static_cast<wchar_t>(full_path[4] | 0x20) : 0;
    const bool drive = letter >= L'a' && letter <= L'z' && full_path[5] == L':' && full_path[6] == L'\\';
    return !drive;
}

// The system's own path of the open file: the file a link names, never the link.
std::wstring final_path_of(HANDLE file) noexcept {
    try {
        return com::system_text([&](wchar_t* buffer, DWORD size) {
            return GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        });
    } catch (...) {
        return std::wstring();
    }
}

}  // namespace

bool find_save_target(const std::wstring& full_path, save_target& target) noexcept {
    target.in_place.reset();
    target.exists = false;
    if (names_a_device(full_path)) return false;
    // Opened as the replacement will open it (to write and to delete it), so that what would stop
    // the replacement shows now: a folder, a read-only file, no access, a holder that shares nothing.
    com::unique_file file(open_existing(full_path, GENERIC_WRITE | DELETE, share_all));
    bool in_place = false;
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            try {
                target.path = full_path;
            } catch (...) {
                return false;
            }
            return true;
        }
        if (error != ERROR_SHARING_VIOLATION) return false;
        // Another program holds it and does not let it be deleted, as the C runtime's readers do.
        file.reset(open_in_place(full_path));
        if (!file) return false;
        in_place = true;
    }
    // Only a disk file takes the lines, whatever the form of the name that reached it.
    if (!content::is_disk_file(file.get())) return false;
    std::wstring path = final_path_of(file.get());
    if (path.empty()) return false;
    if (!in_place) {
        // A replacement would give the new content to this name alone; every other name of the
        // file would keep the old. Written in place instead, through a handle of its own, since
        // the one that asked lets others write.
        FILE_STANDARD_INFO information;
        if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &information, sizeof information))
            return false;
        if (information.NumberOfLinks > 1) {
            file.reset();  // before the new open, which it would refuse
            file.reset(open_in_place(path));
            if (!file) return false;
            in_place = true;
        }
    }
    target.path = std::move(path);
    target.exists = true;
    if (in_place) target.in_place = std::move(file);
    return true;
}

}  // namespace ui
