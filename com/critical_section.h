// Critical section owner. Creation can fail; the module refuses to load when a module-level one did.
#pragma once
#include <windows.h>

namespace com {

class critical_section {
public:
    critical_section();
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;
    ~critical_section();

    void lock() { EnterCriticalSection(&cs_); }
    void unlock() { LeaveCriticalSection(&cs_); }

    // True when any module-level critical section failed to come up during static construction.
    static bool any_creation_failed();

private:
    CRITICAL_SECTION cs_;
    bool created_ = false;
};

class lock_guard {
public:
    explicit lock_guard(critical_section& cs) : cs_(cs) { cs_.lock(); }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;
    ~lock_guard() { cs_.unlock(); }

private:
    critical_section& cs_;
};

}  // namespace com
