// The content identifier (CID) of a file: the SHA-1 of the whole file below 61,440 bytes, else of
// three 20,480-byte samples at the head, the one-third point and the tail, in that order.
#pragma once
#include <cstdint>

namespace content {

inline constexpr uint32_t cid_size = 20;
inline constexpr uint32_t cid_sample_size = 20480;
inline constexpr uint64_t cid_small_file_limit = 3 * cid_sample_size;

enum cid_status : int {
    cid_ok = 0,
    cid_bad_arguments = -1,  // null or empty path, no digest buffer, or a capacity below 20
    cid_cannot_open = -2,    // also anything but a file of a disk: a device, a pipe, the console
    cid_short_read = -3,     // also an empty file
    cid_seek_failed = -5,
};

// Computes the CID of the file at path into digest. length holds the buffer's capacity on entry
// and 20 after success; on failure it and the digest are left as they were. After success,
// size_read (when given) holds the length of the file the CID was computed from.
int compute_file_cid(const wchar_t* path, unsigned char* digest, uint32_t* length,
                     uint64_t* size_read = nullptr);

}  // namespace content
