#include "file_size.h"
#include <windows.h>
#include "disk_file.h"
#include "error_codes.h"
#include "com/unique_handle.h"

namespace content {
namespace {

// Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
// give 0x100000005.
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

// The size that the path's entry gives, without opening it: from its attributes, or, for a file
// the system keeps in use against every opener (as a paging file), from a search. size_unknown
// when there is no such entry or it is a folder's.
uint64_t entry_size(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &attributes)) {
        if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return size_unknown;
        return combine(attributes.nFileSizeHigh, attributes.nFileSizeLow);
    }
    if (has_wildcard(path)) return size_unknown;
    WIN32_FIND_DATAW entry;
    com::unique_find found(FindFirstFileW(path, &entry));
    if (!found.is_valid() || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return size_unknown;
    return combine(entry.nFileSizeHigh, entry.nFileSizeLow);
}

}  // namespace

uint64_t file_size64(const wchar_t* path) {
    if (!path || !*path) {
        SetLastError(ERR_BAD_ARGUMENT);
        return size_unknown;
    }

    // A length in the entry is a file's: a device, a pipe, a FIFO or the console has none, and its
    // entry says 0, as an empty file's does. Only an opening tells those apart, and it costs
    // several times the entry's look-up, so a file with a length is not opened.
    const uint64_t entry = entry_size(path);
    if (entry != size_unknown && entry != 0) return entry;

    com::unique_file file(open_for_attributes(path));
    if (!file) return GetLastError() == ERROR_SHARING_VIOLATION ? entry : size_unknown;
    if (!is_disk_file(file.get())) return size_unknown;
    if (entry != size_unknown) return entry;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return size_unknown;
    return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace content
