// The countdown both failure sweeps run on: armed for n, it makes the n-th counted event of the
// arming thread fail and, when told so, every event after it. Events of other threads never count,
// so nothing another thread does shifts a step.
#pragma once
#include <windows.h>

enum class failure_mode {
    once,          // only the n-th event fails
    from_then_on,  // the n-th and every one after it fail
};

class failure_countdown {
public:
    // n counts from 1; 0 arms nothing.
    void arm(unsigned long n, failure_mode mode) {
        thread_ = GetCurrentThreadId();
        left_ = n;
        mode_ = mode;
        reached_ = false;
        InterlockedExchange(&armed_, n != 0);
    }

    // True when the n-th event was reached (and failed) since arming.
    bool disarm() {
        InterlockedExchange(&armed_, 0);
        return reached_;
    }

    // Whether this event fails. An event that does not count (counts false) fails only once the
    // n-th has, in from_then_on mode.
    bool fails(bool counts = true) {
        if (!armed_ || GetCurrentThreadId() != thread_) return false;
        if (reached_) return mode_ == failure_mode::from_then_on;
        if (!counts || --left_ > 0) return false;
        reached_ = true;
        return true;
    }

private:
    volatile LONG armed_ = 0;
    DWORD thread_ = 0;
    unsigned long left_ = 0;
    failure_mode mode_ = failure_mode::once;
    bool reached_ = false;
};
