// Dispatching the calling thread's window messages, as a host's message loop does.
#pragma once
#include <windows.h>

// Dispatches until done() or ms have passed; whether done().
template <class F>
bool pump_until(F done, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        // Short waits: done() may turn on other threads, without a message.
        const ULONGLONG wait = end - now < 10 ? end - now : 10;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait), QS_ALLINPUT);
    }
}

inline void pump_for(DWORD ms) {
    pump_until([] { return false; }, ms);
}
