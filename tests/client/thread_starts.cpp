/*
 * Counts the threads whose start address lies in one module's image. count_thread_starts_in sets
 * the address range and clears the counter; from then on on_thread, which runs on each new thread,
 * asks ntdll for that thread's start address and compares it with the range.
 */
#include "thread_starts.h"
#include <winternl.h>

namespace {

volatile LONG started = 0;
const char* volatile range_begin = nullptr;
const char* volatile range_end = nullptr;

using query_thread_fn = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int thread_start_address_class = 9;  // ThreadQuerySetWin32StartAddress

void NTAPI on_thread(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH || !range_begin) return;
    static const auto query = reinterpret_cast<query_thread_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const char* start = nullptr;
    // A thread whose start address cannot be read is not counted.
    if (!query || query(GetCurrentThread(), thread_start_address_class, &start, sizeof start, nullptr) != 0)
        return;
    if (start >= range_begin && start < range_end) InterlockedIncrement(&started);
}

}  // namespace

// The loader calls every entry of the executable's TLS callback list for each new thread.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK hollet_count_thread_starts =
    on_thread;

void count_thread_starts_in(HMODULE module) {
    const auto* base = reinterpret_cast<const char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    range_end = base + nt->OptionalHeader.SizeOfImage;
    // Stored after range_end, because on_thread ignores threads while range_begin is null.
    range_begin = base;
    InterlockedExchange(&started, 0);
}

// Swapping 0 for 0 never changes the counter; it only reads it atomically.
LONG thread_starts() { return InterlockedCompareExchange(&started, 0, 0); }
