#pragma once
#include <array>
#include <cstdint>
#include <string>

// The content identifier (CID) of a file: the SHA-1 of the whole file below 61,440 bytes, of
// three 20,480-byte samples (head, one-third point, tail) from there on; 40 upper-case hex digits.
constexpr std::uint64_t cid_sample_bytes = 20480;
constexpr std::uint64_t cid_whole_file_limit = 61440;

// Where the three samples of a file of size bytes (at least cid_whole_file_limit) start, in file
// order; they do not overlap.
inline std::array<std::uint64_t, 3> cid_sample_offsets(std::uint64_t size) {
    return {0, size / 3, size - cid_sample_bytes};
}

struct sampled_cid_result {
    bool ok = false;
    std::string cid;
    std::string error;  // why there is none, for the user
};

// The CID of the open file fd, whose size is size bytes; an empty file has none.
sampled_cid_result sampled_cid(int fd, std::uint64_t size);
