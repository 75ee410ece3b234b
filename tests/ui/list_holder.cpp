// list_holder.exe MODE PATH READY STOP: another program that holds a list open while a suite saves
// it, as the programs a user runs beside the host do. It opens PATH as MODE says, sets the event
// named READY, and lets go when the event named STOP is set (exit status 0; 2 when it could not
// open the file, 3 when a write failed).
//   reader          the C runtime's reader ("rb": others may read and write, not delete); it reads
//                   the whole file once
//   writer          the C runtime's writer ("r+b"), appending "writer line N" CR LF every 20 ms
//   logger          a writer that shares reading and writing, appending the same way
//   open_logger     the same, sharing deletion as well
//   viewer          a viewer that maps the whole file read-only and reads its first byte
#include <windows.h>
#include <cstdio>
#include <cwchar>
#include <functional>

namespace {

constexpr DWORD write_interval_ms = 20;

struct kernel_handle {
    HANDLE h;
    explicit kernel_handle(HANDLE value) : h(value) {}
    kernel_handle(const kernel_handle&) = delete;
    kernel_handle& operator=(const kernel_handle&) = delete;
    ~kernel_handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

// Appends a numbered line through write(text, length) every 20 ms until stop is set; the first
// before ready is set, so the file holds one at least whatever the suite does.
int keep_writing(const std::function<bool(const char*, size_t)>& write, HANDLE ready, HANDLE stop) {
    for (int n = 1;; ++n) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "writer line %d\r\n", n);
        if (!write(line, static_cast<size_t>(length))) return 3;
        if (n == 1) SetEvent(ready);
        if (WaitForSingleObject(stop, write_interval_ms) == WAIT_OBJECT_0) return 0;
    }
}

int hold_with_runtime(const wchar_t* mode, const wchar_t* path, HANDLE ready, HANDLE stop) {
    const bool writer = std::wcscmp(mode, L"writer") == 0;
    FILE* file = _wfopen(path, writer ? L"r+b" : L"rb");
    if (!file) return 2;
    int status = 0;
    if (writer) {
        std::fseek(file, 0, SEEK_END);
        status = keep_writing(
            [&](const char* text, size_t length) {
                return std::fwrite(text, 1, length, file) == length && std::fflush(file) == 0;
            },
            ready, stop);
    } else {
        char buffer[4096];
        while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
        }
        SetEvent(ready);
        WaitForSingleObject(stop, INFINITE);
    }
    std::fclose(file);
    return status;
}

int hold_as_logger(DWORD share, const wchar_t* path, HANDLE ready, HANDLE stop) {
    kernel_handle file(
        CreateFileW(path, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || SetFilePointer(file.h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) return 2;
    return keep_writing(
        [&](const char* text, size_t length) {
            DWORD written = 0;
            return WriteFile(file.h, text, static_cast<DWORD>(length), &written, nullptr) &&
                   written == length;
        },
        ready, stop);
}

int hold_as_viewer(const wchar_t* path, HANDLE ready, HANDLE stop) {
    kernel_handle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return 2;
    kernel_handle mapping(CreateFileMappingW(file.h, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return 2;
    const void* view = MapViewOfFile(mapping.h, FILE_MAP_READ, 0, 0, 0);
    if (!view) return 2;
    volatile char first = *static_cast<const char*>(view);
    (void)first;
    SetEvent(ready);
    WaitForSingleObject(stop, INFINITE);
    UnmapViewOfFile(view);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 1;
    const wchar_t* mode = argv[1];
    const wchar_t* path = argv[2];
    kernel_handle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]));
    kernel_handle stop(OpenEventW(SYNCHRONIZE, FALSE, argv[4]));
    if (!ready.valid() || !stop.valid()) return 1;
    if (std::wcscmp(mode, L"reader") == 0 || std::wcscmp(mode, L"writer") == 0)
        return hold_with_runtime(mode, path, ready.h, stop.h);
    if (std::wcscmp(mode, L"logger") == 0)
        return hold_as_logger(FILE_SHARE_READ | FILE_SHARE_WRITE, path, ready.h, stop.h);
    if (std::wcscmp(mode, L"open_logger") == 0)
        return hold_as_logger(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, path, ready.h, stop.h);
    if (std::wcscmp(mode, L"viewer") == 0) return hold_as_viewer(path, ready.h, stop.h);
    return 1;
}
