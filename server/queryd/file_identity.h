#pragma once
#include <cstdint>
#include <functional>
#include <string>

// What the catalogue knows of one file: its sampled content identifier (CID), the SHA-1 of its
// whole content (GCID), both as 40 upper-case hexadecimal digits, and its size.
struct file_identity {
    std::string cid;
    std::string gcid;
    std::uint64_t size = 0;
};

enum class identify_status { ok, empty, failed };

struct identify_result {
    identify_status status = identify_status::failed;
    file_identity identity;
    std::string error;  // why it failed, for the user
};

// Reads the file at path once, start to end: the GCID from every byte, the CID from at most
// three samples of the same stream. on_bytes, when given, hears how many bytes of the stream
// have just been hashed.
identify_result identify_file(const std::string& path,
                              const std::function<void(std::uint64_t)>& on_bytes = {});
