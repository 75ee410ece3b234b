// probe_host.exe DLL MODE: loads DLL and does what MODE names, printing what it found; the stack
// guard suite runs it under the debugging interface and watches how it ends.
//   overrun N       guard_probe_overrun(N) of the probe DLL (guard_probe.dll or guard_probe_legacy.dll)
//   checked_copy N  guard_probe_checked_copy of N bytes
//   pure_call       guard_probe_pure_call: a call of a pure virtual function
//   terminate       TerminateProcess with the overrun status: the ending the suite must tell apart
//   canary S:O      the canary of DLL in two loads, "canary X Y": the variable at offset O of its
//                   section S (counted from 1), where its PDB puts __stack_chk_guard
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FARPROC must_find(HMODULE module, const char* name) {
    FARPROC found = GetProcAddress(module, name);
    if (!found) {
        fprintf(stderr, "no %s in the probe\n", name);
        exit(3);
    }
    return found;
}

// The value of the module's __stack_chk_guard, at the section and offset given.
static UINT_PTR canary_of(const wchar_t* path, const wchar_t* where) {
    unsigned section = 0, offset = 0;
    if (swscanf(where, L"%u:%u", &section, &offset) != 2 || !section) {
        fprintf(stderr, "no section:offset of the canary\n");
        exit(2);
    }
    HMODULE module = LoadLibraryW(path);
    if (!module) {
        fprintf(stderr, "cannot load the module: %lu\n", GetLastError());
        exit(3);
    }
    const BYTE* base = (const BYTE*)module;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    if (section > nt->FileHeader.NumberOfSections) exit(3);
    const IMAGE_SECTION_HEADER* header = IMAGE_FIRST_SECTION(nt) + (section - 1);
    UINT_PTR canary = *(const UINT_PTR*)(base + header->VirtualAddress + offset);
    FreeLibrary(module);
    if (GetModuleHandleW(path)) {
        fprintf(stderr, "the module stayed loaded\n");
        exit(3);
    }
    return canary;
}

// What the host's own handlers print when they run (straight to the standard output, which the
// process may not flush): none of them may see a failure the probe detects in itself.
static void say(const char* line) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)strlen(line), &written, NULL);
}

static LONG CALLBACK host_handler(EXCEPTION_POINTERS* exception) {
    (void)exception;
    say("host handler ran\n");
    return EXCEPTION_CONTINUE_SEARCH;
}

static LONG WINAPI host_filter(EXCEPTION_POINTERS* exception) {
    (void)exception;
    say("host filter ran\n");
    return EXCEPTION_CONTINUE_SEARCH;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const wchar_t* mode = argv[2];
    if (!wcscmp(mode, L"canary")) {
        if (argc < 4) return 2;
        UINT_PTR first = canary_of(argv[1], argv[3]);
        UINT_PTR second = canary_of(argv[1], argv[3]);
        printf("canary %08lx %08lx\n", (unsigned long)first, (unsigned long)second);
        return 0;
    }
    if (!wcscmp(mode, L"terminate")) TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    HMODULE probe = LoadLibraryW(argv[1]);
    if (!probe) return 3;
    AddVectoredExceptionHandler(1, host_handler);
    SetUnhandledExceptionFilter(host_filter);
    unsigned count = argc > 3 ? (unsigned)_wtoi(argv[3]) : 0;
    int result;
    if (!wcscmp(mode, L"overrun")) {
        result = ((int (*)(unsigned))must_find(probe, "guard_probe_overrun"))(count);
    } else if (!wcscmp(mode, L"checked_copy")) {
        static char source[256];
        memset(source, 'y', sizeof source);
        result = ((int (*)(const char*, size_t))must_find(probe, "guard_probe_checked_copy"))(source, count);
    } else if (!wcscmp(mode, L"pure_call")) {
        result = ((int (*)(void))must_find(probe, "guard_probe_pure_call"))();
    } else {
        return 2;
    }
    printf("returned %d\n", result);
    return 0;
}
