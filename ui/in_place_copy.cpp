#include "in_place_copy.h"

namespace ui {
namespace {

// On the stack: a copy that may not fail for want of memory once the file has been touched.
constexpr DWORD chunk_size = 32 * 1024;

bool seek(HANDLE file, LONGLONG offset) noexcept {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

bool size_of(HANDLE file, LONGLONG& size) noexcept {
    LARGE_INTEGER got;
    if (!GetFileSizeEx(file, &got)) return false;
    size = got.QuadPart;
    return true;
}

bool end_at(HANDLE file, LONGLONG size) noexcept { return seek(file, size) && SetEndOfFile(file) != FALSE; }

// The bytes from begin up to end of one file into the same places of the other.
bool copy_range(HANDLE from, HANDLE to, LONGLONG begin, LONGLONG end) noexcept {
    if (!seek(from, begin) || !seek(to, begin)) return false;
    char chunk[chunk_size];
    for (LONGLONG left = end - begin; left > 0;) {
        const DWORD wanted = left < chunk_size ? static_cast<DWORD>(left) : chunk_size;
        DWORD got = 0;
        if (!ReadFile(from, chunk, wanted, &got, nullptr) || got == 0) return false;
        for (DWORD done = 0; done < got;) {
            DWORD written = 0;
            if (!WriteFile(to, chunk + done, got - done, &written, nullptr) || written == 0) return false;
            done += written;
        }
        left -= got;
    }
    return true;
}

}  // namespace

copy_result copy_in_place(HANDLE from, HANDLE to) noexcept {
    LONGLONG new_size = 0;
    LONGLONG old_size = 0;
    if (!size_of(from, new_size) || !size_of(to, old_size)) return copy_result::old_kept;
    if (new_size > old_size) {
        if (!copy_range(from, to, old_size, new_size))
            return end_at(to, old_size) ? copy_result::old_kept : copy_result::part_written;
    } else if (new_size < old_size && !end_at(to, new_size)) {
        return copy_result::old_kept;
    }
    const LONGLONG overwritten = new_size < old_size ? new_size : old_size;
    if (copy_range(from, to, 0, overwritten) && FlushFileBuffers(to)) return copy_result::copied;
    return copy_result::part_written;
}

}  // namespace ui
