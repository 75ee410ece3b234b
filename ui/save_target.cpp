#include "save_target.h"
#include <utility>
#include "com/system_text.h"

namespace ui {
namespace {

HANDLE open_existing(const std::wstring& path, DWORD access) noexcept {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // Opened as the replacement will open it (to write and to delete it), so that what would stop
    // the replacement shows now: a folder, a read-only file, no access, a holder that shares nothing.
    com::unique_file file(open_existing(full_path, GENERIC_WRITE | DELETE));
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
        // Another program holds it and does not let it be deleted, as the C runtime's readers do;
        // where it lets others write, the file takes the new content in place.
        file.reset(open_existing(full_path, GENERIC_WRITE));
        if (!file) return false;
        in_place = true;
    }
    std::wstring path = final_path_of(file.get());
    if (path.empty()) return false;
    if (!in_place) {
        // A replacement would give the new content to this name alone; every other name of the
        // file would keep the old.
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(file.get(), &information)) return false;
        in_place = information.nNumberOfLinks > 1;
    }
    target.path = std::move(path);
    target.exists = true;
    if (in_place) target.in_place = std::move(file);
    return true;
}

}  // namespace ui
