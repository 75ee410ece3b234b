// What the platform charges for the file calls of one CID computation, without any hashing:
// _wopen + _close, the size by path, and one 20,480-byte read after a seek.
// Usage: bench_open_close PATH [CALLS]   prints "name microseconds" lines (CALLS: 5000 by default).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cwchar>
#include "bench/clock.h"

namespace {

using bench::microseconds_now;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int calls = argc == 3 ? static_cast<int>(std::wcstol(argv[2], nullptr, 10)) : 5000;
    if (argc < 2 || argc > 3 || calls < 1) return 2;
    const wchar_t* path = argv[1];
    static char sample[20480];

    double start = microseconds_now();
    for (int i = 0; i < calls; ++i) {
        int fd = _wopen(path, _O_RDONLY | _O_BINARY);
        if (fd < 0) return 1;
        _close(fd);
    }
    std::printf("open_close %.2f\n", (microseconds_now() - start) / calls);

    start = microseconds_now();
    for (int i = 0; i < calls; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        GetFileAttributesExW(path, GetFileExInfoStandard, &data);
    }
    std::printf("size_by_path %.2f\n", (microseconds_now() - start) / calls);

    int fd = _wopen(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return 1;
    start = microseconds_now();
    for (int i = 0; i < calls; ++i) {
        _lseeki64(fd, 0, SEEK_SET);
        _read(fd, sample, sizeof sample);
    }
    std::printf("seek_read %.2f\n", (microseconds_now() - start) / calls);
    _close(fd);
    return 0;
}
