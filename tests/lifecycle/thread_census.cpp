#include "thread_census.h"
#include <tlhelp32.h>
#include "com/unique_handle.h"

namespace thread_census {
namespace {

bool list(ids& out) {
    out.clear();
    com::unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == process) out.insert(entry.th32ThreadID);
    return !out.empty();
}

}  // namespace

ids take() {
    ids now;
    list(now);
    return now;
}

bool wait_for_the_rest(const ids& before, DWORD limit_ms) {
    const ULONGLONG end = GetTickCount64() + limit_ms;
    ids ended;  // seen to end, though perhaps still listed a moment longer
    for (;;) {
        ids now;
        if (!list(now)) return false;
        DWORD newcomer = 0;
        for (DWORD id : now)
            if (!before.count(id) && !ended.count(id)) newcomer = id;
        if (!newcomer) return true;
        const ULONGLONG at = GetTickCount64();
        if (at >= end) return false;
        com::unique_handle thread(OpenThread(SYNCHRONIZE, FALSE, newcomer));
        if (thread && WaitForSingleObject(thread.get(), static_cast<DWORD>(end - at)) == WAIT_TIMEOUT)
            return false;
        ended.insert(newcomer);
    }
}

}  // namespace thread_census
