#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include "call_log.h"

void call_log(const char* format, ...) {
    WCHAR path[MAX_PATH];
    char line[256];
    va_list args;
    HANDLE file;
    DWORD written;
    int n;

    if (!GetEnvironmentVariableW(L"HOLLET_CALL_LOG", path, MAX_PATH)) return;
    va_start(args, format);
    n = _vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    if (n < 0) n = sizeof(line) - 2;
    line[n++] = '\n';

    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, line, n, &written, NULL);
    CloseHandle(file);
}
