/*
 * Finds a file's size by trying its attributes, then a directory search, then opening the file. A
 * later attempt runs only when the earlier ones gave no answer; a directory ends the search at
 * once with size_unknown.
 */
#include "file_size.h"
#include <windows.h>
#include "error_codes.h"
#include "com/unique_handle.h"

namespace content {
namespace {

// Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
// give 0x100000005.
uint64_t combine(DWORD high, DWORD low) { return uint64_t(high) << 32 | low; }

// No file name holds a wildcard; a search for one would report some other file's size.
bool has_wildcard(const wchar_t* path) {
    for (; *path; ++path)
        if (*path == L'*' || *path == L'?') return true;
    return false;
}

}  // namespace

uint64_t file_size64(const wchar_t* path) {
    if (!path || !*path) {
        SetLastError(ERR_BAD_ARGUMENT);
        return size_unknown;
    }

    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &attributes)) {
        if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return size_unknown;
        return combine(attributes.nFileSizeHigh, attributes.nFileSizeLow);
    }

    WIN32_FIND_DATAW entry;
    // The search reads the directory entry without opening the file, so it can answer where an
    // open would be refused.
    if (!has_wildcard(path)) {
        com::unique_find found(FindFirstFileW(path, &entry));
        if (found.is_valid()) {
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return size_unknown;
            return combine(entry.nFileSizeHigh, entry.nFileSizeLow);
        }
    }

    // Sharing only reads makes this open fail while another handle has the file open for writing.
    com::unique_file file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) return size_unknown;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return size_unknown;
    return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace content
