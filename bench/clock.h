#pragma once
// The benchmarks' clock: microseconds from the system's high-resolution counter.
#include <windows.h>

namespace bench {

inline double microseconds_now() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1e6 / double(frequency.QuadPart);
}

}  // namespace bench
