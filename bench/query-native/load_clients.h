#pragma once
#include <string>
#include <vector>

struct load_figures {
    int requests = 0;  // answered or failed
    int failed = 0;
    double seconds = 0;
    double p50_us = 0, p99_us = 0;
    double per_second() const { return seconds > 0 ? requests / seconds : 0; }
};

// `clients` threads, each with one kept-alive connection to 127.0.0.1:port, post the bodies in
// turn until `requests` have been sent between them or `max_seconds` have passed.
load_figures run_load(int port, const std::vector<std::string>& bodies, int clients, int requests,
                      double max_seconds);
