#include "query_figures.h"
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "bench/clock.h"

double now_ms() { return bench::microseconds_now() / 1000.0; }

void print_figures(std::vector<double>& times, double total_ms) {
    const int count = static_cast<int>(times.size());
    std::sort(times.begin(), times.end());
    auto at = [&](double p) { return times[std::max(0, static_cast<int>(std::ceil(p * count)) - 1)]; };
    std::printf("%d %.3f %.3f %.3f\n", count, total_ms, at(0.50), at(0.99));
}
