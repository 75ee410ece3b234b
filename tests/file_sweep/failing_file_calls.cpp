// The add-in's code calls the system's file functions through import slots (pointers named
// __imp_ and the function's symbol) or, for some of the run-time library's, by their own names.
// This executable defines both itself, so a definition here takes the place of the one the
// import libraries would give. The system's own functions are looked up by name, so nothing here
// calls through what it replaces.
#include "failing_file_calls.h"
#include <windows.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

// The run-time library's descriptor calls, defined below under their own names. Its headers
// declare some of them as imported; the definitions here are what this executable links instead.
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
// Inside extern "C" the definitions below get the plain C symbol names, which is what lets the
// linker match them to calls made by name.
int __cdecl _wopen(const wchar_t* path, int flags, ...);
int __cdecl _read(int fd, void* buffer, unsigned count);
__int64 __cdecl _lseeki64(int fd, __int64 offset, int origin);
__int64 __cdecl _filelengthi64(int fd);
int __cdecl _close(int fd);
}

namespace file_sweep {
namespace {

// Holds the count of calls still to pass. fail_call arms it, refuse consults it and stop_failing
// disarms it.
failure_countdown state;
const char* only = nullptr;  // the function whose calls count, when not counting all
// Functions every call of which fails, on the thread that named them.
const char* always[4] = {};
// How many entries of always are in use. Zero means no function is listed, and refuse then depends
// on the countdown alone.
size_t always_count = 0;
DWORD always_thread = 0;
// An empty string, not null, stands for "no failure yet": refuse tests its first character, and
// callers can append it to a message as it is.
const char* failed = "";
// Stays as set across armings, because neither fail_call nor stop_failing resets it. A test that
// changes it has to put it back.
replace_refusal refused_replace = replace_refusal::target_kept;
// This and entry_size work independently of the countdown: they act on calls that succeed, and
// last until they are set to std::nullopt.
std::optional<DWORD> write_cap;
std::optional<uint64_t> entry_size;

// The list that sweeps() answers from. It has to name the same functions as the slots at the end
// of the file, spelled as the wrappers pass them to refuse, so a new wrapper needs an entry here
// as well as a slot.
const struct {
    const char* module;
    const char* name;
} swept[] = {
    {"kernel32.dll", "CreateFileW"},
    {"kernel32.dll", "CloseHandle"},
    {"kernel32.dll", "WriteFile"},
    {"kernel32.dll", "FlushFileBuffers"},
    {"kernel32.dll", "ReplaceFileW"},
    {"kernel32.dll", "MoveFileExW"},
    {"kernel32.dll", "DeleteFileW"},
    {"kernel32.dll", "GetFullPathNameW"},
    {"kernel32.dll", "GetFileAttributesExW"},
    {"kernel32.dll", "FindFirstFileW"},
    {"kernel32.dll", "FindClose"},
    {"kernel32.dll", "GetFileSizeEx"},
    {"kernel32.dll", "GetFileType"},
    {"kernel32.dll", "GetFinalPathNameByHandleW"},
    {"kernel32.dll", "GetFileInformationByHandleEx"},
    {"kernel32.dll", "ReadFile"},
    {"kernel32.dll", "SetFilePointerEx"},
    {"kernel32.dll", "SetEndOfFile"},
    {"msvcrt.dll", "_wopen"},
    {"msvcrt.dll", "_read"},
    {"msvcrt.dll", "_lseeki64"},
    {"msvcrt.dll", "_filelengthi64"},
    {"msvcrt.dll", "_close"},
};

}  // namespace

// True when this call is to fail.
bool refuse(const char* name) {
    // Read before the decision, so that only the first failure since arming is named. With the
    // second call and all after it failing, a run of CreateFileW, GetFileSizeEx, ReadFile leaves
    // "GetFileSizeEx" here, although ReadFile failed too.
    const bool first = !*failed;
    bool listed = false;
    for (size_t i = 0; i < always_count; ++i) listed = listed || std::strcmp(always[i], name) == 0;
    // A listed function fails on the arming thread alone and bypasses the countdown. For any other
    // function the countdown is asked even when the name is not the one in only, with false for
    // "does not count": once the chosen call has failed in from_then_on mode, calls of other
    // functions must fail too.
    if (listed ? GetCurrentThreadId() != always_thread : !state.fails(!only || std::strcmp(only, name) == 0))
        return false;
    if (first) failed = name;
    return true;
}

// Clears what an earlier arming left, the name filter, the list and the recorded name, so that
// armings never combine.
void fail_call(unsigned long n, failure_mode mode) {
    only = nullptr;
    always_count = 0;
    failed = "";
    state.arm(n, mode);
}

void fail_call_of(const char* function, unsigned long n, failure_mode mode) {
    // The order matters: fail_call sets only back to null, so the name has to be stored after it.
    fail_call(n, mode);
    only = function;
}

void fail_first_call_of(const char* function, failure_mode mode) { fail_call_of(function, 1, mode); }

void fail_every_call_of(std::initializer_list<const char*> functions) {
    // Clears the earlier arming and its list first. The count of 0 matches no call, since calls
    // are numbered from 1, so only the listed functions fail.
    fail_call(0, failure_mode::once);
    // The list has room for four names, and the pointers are stored without copying the text.
    for (const char* function : functions)
        if (always_count < sizeof always / sizeof always[0]) always[always_count++] = function;
    always_thread = GetCurrentThreadId();
}

bool stop_failing() {
    // Has to be worked out before always_count is cleared, since it tells a failure of a listed
    // function by that count. The recorded name itself is kept, so failed_call() still answers
    // after disarming, as the sweep's messages need.
    const bool listed_failed = always_count != 0 && *failed;
    always_count = 0;
    // disarm() stands on the left so that it runs in every case; on the right, a listed failure
    // would skip it and leave the countdown armed.
    return state.disarm() || listed_failed;
}

const char* failed_call() { return failed; }

void refuse_replace_as(replace_refusal refusal) { refused_replace = refusal; }

void cap_writes(std::optional<DWORD> bytes) { write_cap = bytes; }

void report_entry_size(std::optional<uint64_t> size) { entry_size = size; }

bool sweeps(const char* module, const char* function) {
    // The module is compared without regard to case, as Windows treats module names
    // ("KERNEL32.dll" matches), but the function exactly, as exported names are case-sensitive.
    for (const auto& f : swept)
        if (_stricmp(f.module, module) == 0 && std::strcmp(f.name, function) == 0) return true;
    return false;
}

namespace {

// Sets the error as the last step before the result goes back, so no system call in between can
// replace it. T comes from the first argument, which is why some callers write DWORD(0) rather
// than 0.
template <class T>
T refused(T result, DWORD error) {
    SetLastError(error);
    return result;
}

// The run-time library's counterpart of refused: its callers look at errno, not at GetLastError().
template <class T>
T refused_io(T result) {
    errno = EIO;
    return result;
}

// GetModuleHandleW finds only a module that is already loaded and takes no reference to it.
// Neither lookup function is among the swept ones, so finding the real function does not advance
// the countdown.
template <class F>
F system_function(const wchar_t* module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

// decltype takes the pointer type from the system header without evaluating the name, so the
// replaced slot is not read. Each wrapper keeps the result in a static, so the lookup is made
// once.
#define KERNEL32(name) file_sweep::system_function<decltype(&::name)>(L"kernel32.dll", #name)
// msvcrt.dll reaches the system through its own import table, not through the slots of this
// executable. A _wopen passed on therefore counts as one call, whatever file calls it makes
// inside.
#define MSVCRT(name) file_sweep::system_function<decltype(&::name)>(L"msvcrt.dll", #name)

// Splits the size into the two halves that a folder's entry holds: 70000 gives high 0 and low
// 70000, and 5368709120 (5 GiB) gives high 1 and low 1073741824. With no size set, the system's
// values stay.
void set_entry_size(DWORD& high, DWORD& low) {
    if (!entry_size) return;
    high = static_cast<DWORD>(*entry_size >> 32);
    low = static_cast<DWORD>(*entry_size);
}

// A refused open never reaches the system, so even a disposition that creates or truncates leaves
// the disk as it was.
HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE model) {
    static const auto real = KERNEL32(CreateFileW);
    if (refuse("CreateFileW")) return refused(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
    return real(path, access, share, security, disposition, flags, model);
}

// A refused close still closes: what fails is the report, as when the last data cannot be written.
BOOL WINAPI close_handle(HANDLE handle) {
    static const auto real = KERNEL32(CloseHandle);
    // Closing first keeps a sweep, which repeats the call many times, from leaking a handle at
    // each refusal. An open handle could also block a later delete or rename of the same file.
    const BOOL closed = real(handle);
    if (refuse("CloseHandle")) return refused(FALSE, ERROR_IO_DEVICE);
    return closed;
}

BOOL WINAPI write_file(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    static const auto real = KERNEL32(WriteFile);
    if (refuse("WriteFile")) {
        // The caller may read the count after a failure, so it says that nothing was written.
        if (written) *written = 0;
        return refused(FALSE, ERROR_DISK_FULL);
    }
    // Shortens the request itself, so the system reports the true count: with a cap of 30, a write
    // of 100 bytes succeeds with *written at 30, and the caller has to write the other 70.
    if (write_cap && count > *write_cap) count = *write_cap;
    return real(file, data, count, written, overlapped);
}

BOOL WINAPI flush_file_buffers(HANDLE file) {
    static const auto real = KERNEL32(FlushFileBuffers);
    if (refuse("FlushFileBuffers")) return refused(FALSE, ERROR_DISK_FULL);
    return real(file);
}

BOOL WINAPI replace_file(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                         LPVOID reserved) {
    static const auto real = KERNEL32(ReplaceFileW);
    // These two hold the system's own functions, not the wrappers of the same names below. The
    // side effects of a refusal must not count as file calls, nor fail themselves in from_then_on
    // mode.
    static const auto delete_file = KERNEL32(DeleteFileW);
    static const auto move_file = KERNEL32(MoveFileExW);
    if (refuse("ReplaceFileW")) {
        // The replacement file stays where it is in all three cases; they differ in what becomes
        // of the target and in the error code, from which a caller can tell what there is to
        // restore.
        switch (refused_replace) {
            case replace_refusal::target_kept: return refused(FALSE, ERROR_UNABLE_TO_REMOVE_REPLACED);
            case replace_refusal::target_removed:
                delete_file(replaced);
                return refused(FALSE, ERROR_UNABLE_TO_MOVE_REPLACEMENT);
            case replace_refusal::target_renamed:
                // "a.bin" becomes "a.bin.replaced". With flags 0 an existing file of that name is
                // not overwritten: the move fails and the target keeps its name.
                move_file(replaced, (std::wstring(replaced) + renamed_target_suffix).c_str(), 0);
                return refused(FALSE, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
        }
    }
    return real(replaced, replacement, backup, flags, exclude, reserved);
}

// A refusal comes before the system is asked, so both names are as they were.
BOOL WINAPI move_file(LPCWSTR from, LPCWSTR to, DWORD flags) {
    static const auto real = KERNEL32(MoveFileExW);
    if (refuse("MoveFileExW")) return refused(FALSE, ERROR_ACCESS_DENIED);
    return real(from, to, flags);
}

BOOL WINAPI delete_file(LPCWSTR path) {
    static const auto real = KERNEL32(DeleteFileW);
    if (refuse("DeleteFileW")) return refused(FALSE, ERROR_ACCESS_DENIED);
    return real(path);
}

DWORD WINAPI get_full_path_name(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* name) {
    static const auto real = KERNEL32(GetFullPathNameW);
    // Zero is this function's failure result; any other value would be taken for a length.
    if (refuse("GetFullPathNameW")) return refused(DWORD(0), ERROR_NOT_ENOUGH_MEMORY);
    return real(path, size, buffer, name);
}

BOOL WINAPI get_file_attributes(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    static const auto real = KERNEL32(GetFileAttributesExW);
    if (refuse("GetFileAttributesExW")) return refused(FALSE, ERROR_ACCESS_DENIED);
    const BOOL got = real(path, level, information);
    // Only a successful call has filled the structure, and only this level fills a
    // WIN32_FILE_ATTRIBUTE_DATA, so the cast depends on both tests.
    if (got && level == GetFileExInfoStandard) {
        auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
        set_entry_size(data->nFileSizeHigh, data->nFileSizeLow);
    }
    return got;
}

HANDLE WINAPI find_first_file(LPCWSTR pattern, LPWIN32_FIND_DATAW entry) {
    static const auto real = KERNEL32(FindFirstFileW);
    if (refuse("FindFirstFileW")) return refused(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
    const HANDLE found = real(pattern, entry);
    // On failure there is no entry to change.
    if (found != INVALID_HANDLE_VALUE) set_entry_size(entry->nFileSizeHigh, entry->nFileSizeLow);
    return found;
}

BOOL WINAPI find_close(HANDLE search) {
    static const auto real = KERNEL32(FindClose);
    // Ends the search before refusing, for the same reason as close_handle.
    const BOOL closed = real(search);
    if (refuse("FindClose")) return refused(FALSE, ERROR_IO_DEVICE);
    return closed;
}

// Does not apply entry_size: the open file keeps reporting its real length while its folder entry
// reports another, which is the difference report_entry_size exists to make.
BOOL WINAPI get_file_size(HANDLE file, PLARGE_INTEGER size) {
    static const auto real = KERNEL32(GetFileSizeEx);
    if (refuse("GetFileSizeEx")) return refused(FALSE, ERROR_IO_DEVICE);
    return real(file, size);
}

// A refused answer is the one the system gives when it cannot tell: no kind, with an error.
DWORD WINAPI get_file_type(HANDLE file) {
    static const auto real = KERNEL32(GetFileType);
    if (refuse("GetFileType")) return refused(DWORD(FILE_TYPE_UNKNOWN), ERROR_IO_DEVICE);
    return real(file);
}

DWORD WINAPI get_final_path(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) {
    static const auto real = KERNEL32(GetFinalPathNameByHandleW);
    if (refuse("GetFinalPathNameByHandleW")) return refused(DWORD(0), ERROR_NOT_ENOUGH_MEMORY);
    return real(file, buffer, size, flags);
}

BOOL WINAPI get_file_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                 DWORD size) {
    static const auto real = KERNEL32(GetFileInformationByHandleEx);
    if (refuse("GetFileInformationByHandleEx")) return refused(FALSE, ERROR_ACCESS_DENIED);
    return real(file, kind, information, size);
}

BOOL WINAPI read_file(HANDLE file, LPVOID data, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    static const auto real = KERNEL32(ReadFile);
    if (refuse("ReadFile")) {
        // Zero bytes with TRUE would mean the end of the file; here the FALSE result is what marks
        // an error.
        if (read) *read = 0;
        return refused(FALSE, ERROR_IO_DEVICE);
    }
    return real(file, data, count, read, overlapped);
}

// The file position does not move on a refusal, and *position is not written.
BOOL WINAPI set_file_pointer(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
    static const auto real = KERNEL32(SetFilePointerEx);
    if (refuse("SetFilePointerEx")) return refused(FALSE, ERROR_IO_DEVICE);
    return real(file, distance, position, method);
}

BOOL WINAPI set_end_of_file(HANDLE file) {
    static const auto real = KERNEL32(SetEndOfFile);
    if (refuse("SetEndOfFile")) return refused(FALSE, ERROR_DISK_FULL);
    return real(file);
}

}  // namespace
}  // namespace file_sweep

using file_sweep::refuse;
using file_sweep::refused_io;

int __cdecl _wopen(const wchar_t* path, int flags, ...) {
    static const auto real = MSVCRT(_wopen);
    int mode = 0;
    // The third argument exists only when the caller asks for creation, so it may be read only
    // then. Otherwise mode stays 0, which the real function ignores.
    if (flags & _O_CREAT) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    if (refuse("_wopen")) {
        // Sets errno directly because refused_io would give EIO, while a refused open reports
        // denied access, like create_file.
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
}

int __cdecl _read(int fd, void* buffer, unsigned count) {
    static const auto real = MSVCRT(_read);
    // The result has to be -1, since 0 from _read means the end of the file.
    if (refuse("_read")) return refused_io(-1);
    return real(fd, buffer, count);
}

__int64 __cdecl _lseeki64(int fd, __int64 offset, int origin) {
    static const auto real = MSVCRT(_lseeki64);
    if (refuse("_lseeki64")) return refused_io(static_cast<__int64>(-1));
    return real(fd, offset, origin);
}

__int64 __cdecl _filelengthi64(int fd) {
    static const auto real = MSVCRT(_filelengthi64);
    if (refuse("_filelengthi64")) return refused_io(static_cast<__int64>(-1));
    return real(fd);
}

int __cdecl _close(int fd) {
    static const auto real = MSVCRT(_close);
    // The descriptor is released even when the answer is a failure, as in close_handle, so the
    // caller must not close it again.
    const int closed = real(fd);
    if (refuse("_close")) return refused_io(-1);
    return closed;
}

// The slots. A stdcall function's symbol carries the byte count of its arguments after an "@".
namespace file_sweep {
extern "C" {
// The asm label sets the exact symbol that the add-in's code refers to. The number is the size of
// the arguments on 32-bit x86: seven of 4 bytes make 28. The slots are not const, because a const
// at namespace scope would have internal linkage and the linker would not find it.
decltype(&create_file) slot_CreateFileW __asm__("__imp__CreateFileW@28") = &create_file;
decltype(&close_handle) slot_CloseHandle __asm__("__imp__CloseHandle@4") = &close_handle;
decltype(&write_file) slot_WriteFile __asm__("__imp__WriteFile@20") = &write_file;
decltype(&flush_file_buffers) slot_FlushFileBuffers __asm__("__imp__FlushFileBuffers@4") =
    &flush_file_buffers;
decltype(&replace_file) slot_ReplaceFileW __asm__("__imp__ReplaceFileW@24") = &replace_file;
decltype(&move_file) slot_MoveFileExW __asm__("__imp__MoveFileExW@12") = &move_file;
decltype(&delete_file) slot_DeleteFileW __asm__("__imp__DeleteFileW@4") = &delete_file;
decltype(&get_full_path_name) slot_GetFullPathNameW __asm__("__imp__GetFullPathNameW@16") =
    &get_full_path_name;
decltype(&get_file_attributes) slot_GetFileAttributesExW __asm__("__imp__GetFileAttributesExW@12") =
    &get_file_attributes;
decltype(&find_first_file) slot_FindFirstFileW __asm__("__imp__FindFirstFileW@8") = &find_first_file;
decltype(&find_close) slot_FindClose __asm__("__imp__FindClose@4") = &find_close;
decltype(&get_file_size) slot_GetFileSizeEx __asm__("__imp__GetFileSizeEx@8") = &get_file_size;
decltype(&get_file_type) slot_GetFileType __asm__("__imp__GetFileType@4") = &get_file_type;
decltype(&get_final_path) slot_GetFinalPathNameByHandleW __asm__("__imp__GetFinalPathNameByHandleW@16") =
    &get_final_path;
decltype(&get_file_information) slot_GetFileInformationByHandleEx __asm__(
    "__imp__GetFileInformationByHandleEx@16") = &get_file_information;
decltype(&read_file) slot_ReadFile __asm__("__imp__ReadFile@20") = &read_file;
// Four parameters but 20 bytes, since LARGE_INTEGER is passed by value and takes 8: 4 + 8 + 4 + 4.
decltype(&set_file_pointer) slot_SetFilePointerEx __asm__("__imp__SetFilePointerEx@20") = &set_file_pointer;
decltype(&set_end_of_file) slot_SetEndOfFile __asm__("__imp__SetEndOfFile@4") = &set_end_of_file;
// The run-time library's functions are cdecl, so no byte count follows the name. The slot leads to
// the definition above, so a call through it and a call by name are counted alike.
decltype(&_wopen) slot_wopen __asm__("__imp___wopen") = &_wopen;
decltype(&_read) slot_read __asm__("__imp___read") = &_read;
decltype(&_lseeki64) slot_lseeki64 __asm__("__imp___lseeki64") = &_lseeki64;
decltype(&_filelengthi64) slot_filelengthi64 __asm__("__imp___filelengthi64") = &_filelengthi64;
decltype(&_close) slot_close __asm__("__imp___close") = &_close;
}
}  // namespace file_sweep
