// What guard_probe_legacy.dll sees of the system: a Windows without the fail-fast (before Windows
// 8), whose IsProcessorFeaturePresent answers PF_FASTFAIL_AVAILABLE absent, and whose unhandled-
// exception report writes a line on the standard output before it runs:
//   report CODE FLAGS PARAMETER filter none|set
// the record's exception code (hex), flags and first parameter, and whether a top-level filter
// was in place at the report. The probe defines both itself, so that its definitions take the
// place of the import library's (as tests/file_sweep does): the feature test under its own name,
// which the system's headers declare without an import, and the import slot of the report. The
// system's functions are found by name.
#include <stdio.h>
#include <windows.h>

typedef WINBOOL(WINAPI* feature_test_fn)(DWORD);
typedef LPTOP_LEVEL_EXCEPTION_FILTER(WINAPI* set_filter_fn)(LPTOP_LEVEL_EXCEPTION_FILTER);
typedef LONG(WINAPI* report_fn)(EXCEPTION_POINTERS*);

static FARPROC kernel32_function(const char* name) {
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
}

WINBOOL WINAPI IsProcessorFeaturePresent(DWORD feature) {
    if (feature == PF_FASTFAIL_AVAILABLE) return FALSE;
    return ((feature_test_fn)(void*)kernel32_function("IsProcessorFeaturePresent"))(feature);
}

static LONG WINAPI recorded_report(EXCEPTION_POINTERS* report) {
    const set_filter_fn set_filter = (set_filter_fn)(void*)kernel32_function("SetUnhandledExceptionFilter");
    // Taking the filter away, and putting back what was there, tells whether one is in place.
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = set_filter(NULL);
    set_filter(filter);
    const EXCEPTION_RECORD* record = report->ExceptionRecord;
    char line[128];
    const int n = _snprintf(line, sizeof line, "report %08lx %lu %lu filter %s\n", record->ExceptionCode,
                            record->ExceptionFlags,
                            record->NumberParameters ? (unsigned long)record->ExceptionInformation[0] : 0ul,
                            filter ? "set" : "none");
    DWORD written;
    if (n > 0) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)n, &written, NULL);
    return ((report_fn)(void*)kernel32_function("UnhandledExceptionFilter"))(report);
}

report_fn slot_UnhandledExceptionFilter __asm__("__imp__UnhandledExceptionFilter@4") = recorded_report;
