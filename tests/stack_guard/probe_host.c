// probe_host.exe DLL MODE: loads DLL and does what MODE names, printing what it found; the stack
// guard suite runs it under the debugging interface and watches how it ends.
//   overrun N       guard_probe_overrun(N) of guard_probe.dll
//   checked_copy N  guard_probe_checked_copy of N bytes
//   terminate       TerminateProcess with the overrun status: the ending the suite must tell apart
//   canary          the canary of DLL (by its PDB, through dbghelp) in two loads: "canary X Y"
#include <windows.h>
#include <dbghelp.h>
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

// The value of the module's __stack_chk_guard, found by its PDB beside it.
static UINT_PTR canary_of(const wchar_t* path) {
    HMODULE module = LoadLibraryW(path);
    if (!module) {
        fprintf(stderr, "cannot load the module: %lu\n", GetLastError());
        exit(3);
    }
    HANDLE process = GetCurrentProcess();
    wchar_t folder[MAX_PATH];
    wcscpy(folder, path);
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash) *slash = 0;
    SYMBOL_INFO_PACKAGE symbol;
    memset(&symbol, 0, sizeof symbol);
    symbol.si.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.si.MaxNameLen = MAX_SYM_NAME;
    if (!SymInitializeW(process, folder, FALSE) ||
        !SymLoadModuleExW(process, NULL, path, NULL, (DWORD64)(UINT_PTR)module, 0, NULL, 0) ||
        !SymFromName(process, "__stack_chk_guard", &symbol.si)) {
        fprintf(stderr, "no __stack_chk_guard in the module's symbols: %lu\n", GetLastError());
        exit(3);
    }
    UINT_PTR canary = *(UINT_PTR*)(UINT_PTR)symbol.si.Address;
    SymCleanup(process);
    FreeLibrary(module);
    if (GetModuleHandleW(path)) {
        fprintf(stderr, "the module stayed loaded\n");
        exit(3);
    }
    return canary;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const wchar_t* mode = argv[2];
    if (!wcscmp(mode, L"canary")) {
        UINT_PTR first = canary_of(argv[1]);
        UINT_PTR second = canary_of(argv[1]);
        printf("canary %08lx %08lx\n", (unsigned long)first, (unsigned long)second);
        return 0;
    }
    if (!wcscmp(mode, L"terminate")) TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    HMODULE probe = LoadLibraryW(argv[1]);
    if (!probe) return 3;
    unsigned count = argc > 3 ? (unsigned)_wtoi(argv[3]) : 0;
    int result;
    if (!wcscmp(mode, L"overrun")) {
        result = ((int (*)(unsigned))must_find(probe, "guard_probe_overrun"))(count);
    } else if (!wcscmp(mode, L"checked_copy")) {
        static char source[256];
        memset(source, 'y', sizeof source);
        result = ((int (*)(const char*, size_t))must_find(probe, "guard_probe_checked_copy"))(source, count);
    } else {
        return 2;
    }
    printf("returned %d\n", result);
    return 0;
}
