#include "file_size.h"
#include <windows.h>
#include "disk_file.h"
#include "error_codes.h"
#include "com/unique_handle.h"

namespace content {
namespace {

uint64_t combine(DWORD high, DWORD low) { return uint64_t(high) << 32 | low; }

// No file name holds a wildcard; a search for one would report some other file's size. Beside "*"
// and "?", the search takes "<", ">" and '"' for wildcards as well.
bool has_wildcard(const wchar_t* path) {
    for (; *path; ++path)
        if (*path == L'*' || *path == L'?' || *path == L'<' || *path == L'>' || *path == L'"') return true;
    return false;
}

// Opened to learn what the path names, without access to its data: that needs no read access
// and conflicts with no other program's sharing.
HANDLE open_for_attributes(const wchar_t* path) {
    return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

uint64_t file_size64(const wchar_t* path) {
    if (!path || !*path) {
        SetLastError(ERR_BAD_ARGUMENT);
        return size_unknown;
    }

    // What the path names decides first: a folder's entry or a search would give a device, a
    // pipe or the console the size 0. Only a file the system keeps in use against every opener
    // (as a paging file) is measured without being opened.
    com::unique_file file(open_for_attributes(path));
    if (file && !is_disk_file(file.get())) return size_unknown;
    if (!file && GetLastError() != ERROR_SHARING_VIOLATION) return size_unknown;

    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &attributes)) {
        if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return size_unknown;
        return combine(attributes.nFileSizeHigh, attributes.nFileSizeLow);
    }

    WIN32_FIND_DATAW entry;
    if (!has_wildcard(path)) {
        com::unique_find found(FindFirstFileW(path, &entry));
        if (found.is_valid()) {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return size_unknown;
            return combine(entry.nFileSizeHigh, entry.nFileSizeLow);
        }
    }

    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size)) return size_unknown;
    return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace content
