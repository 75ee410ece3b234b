/*
 * Formats one event into a stack buffer and appends it to the log file as a line. call_log_arrival
 * first builds its text, then asks whether the thread holds the loader lock and passes both to
 * call_log. No state is kept between calls.
 */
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
    /* A negative result means the text was cut: 254 characters are kept and the newline becomes
       the 255th. The line is written by length, so it needs no terminator. */
    if (n < 0) n = sizeof(line) - 2;
    line[n++] = '\n';

    /* Append access puts each write at the file's current end, so several writers can share the
       log. */
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, line, n, &written, NULL);
    CloseHandle(file);
}

/* Whether the calling thread holds the loader lock: the critical section named at offset 0xA0 of
   the 32-bit process environment block, which the thread block names at fs:0x30. */
int call_log_under_loader_lock(void) {
    typedef ULONG(WINAPI * locked_by_thread)(RTL_CRITICAL_SECTION*);
    locked_by_thread locked = (locked_by_thread)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                                      "RtlIsCriticalSectionLockedByThread");
    BYTE* peb;
    RTL_CRITICAL_SECTION* loader_lock;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    loader_lock = *(RTL_CRITICAL_SECTION**)(peb + 0xA0);
    return locked && loader_lock && locked(loader_lock);
}

void call_log_arrival(const char* format, ...) {
    char line[240];
    va_list args;
    va_start(args, format);
    _vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    line[sizeof(line) - 1] = '\0';
    call_log("%s%s", line, call_log_under_loader_lock() ? " under the loader lock" : "");
}
