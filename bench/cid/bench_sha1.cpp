// SHA-1 throughput over 16 KiB blocks, on each block path this CPU can run.
// Usage: bench_sha1 [SECONDS]   how long each path hashes (default 1.5)
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "content/sha1.h"

namespace {

double seconds_now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Bytes per second, hashing one 16 KiB block per computation for about `duration` seconds.
double throughput(content::sha1_path path, double duration) {
    std::vector<unsigned char> block(16384);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 31 + 7);
    unsigned char digest[20] = {};
    unsigned long long bytes = 0;
    const double start = seconds_now();
    double now = start;
    while (now - start < duration) {
        for (int i = 0; i < 64; ++i) {
            content::sha1 hash(path);
            hash.update(block.data(), block.size());
            hash.finish(digest);
            block[0] ^= digest[0];
            bytes += block.size();
        }
        now = seconds_now();
    }
    return double(bytes) / (now - start);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.5;
    if (argc > 2 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: bench_sha1 [SECONDS]\n");
        return 2;
    }
    std::printf("portable %.1f\n", throughput(content::sha1_path::portable, seconds) / 1e6);
    if (content::sha1_ni_available())
        std::printf("sha_ni %.1f\n", throughput(content::sha1_path::sha_ni, seconds) / 1e6);
    else
        std::printf("sha_ni unavailable\n");
    return 0;
}
