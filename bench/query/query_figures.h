// The clock and the one line of figures that bench/query's Windows programs print, as the host's
// script prints it: count total_ms p50_ms p99_ms.
#pragma once
#include <vector>

// Milliseconds from the performance counter.
double now_ms();

// Sorts times (one per query, in ms) and prints the line.
void print_figures(std::vector<double>& times, double total_ms);
