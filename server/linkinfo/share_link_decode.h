#pragma once
#include <cstdint>
#include <string>

// What a share link carries, read back from its text.
struct share_link_info {
    std::string address;
    std::string name;
    std::string cid;  // 40 upper-case hexadecimal digits
    std::uint64_t size = 0;
    std::string gcid;  // 40 upper-case hexadecimal digits
    std::string tid;   // as the link carries it: 32 hexadecimal digits
};

struct share_link_result {
    bool ok = false;
    std::string error;  // one line, when !ok
    share_link_info info;
};

struct link_constants {
    std::string share_host;
    std::uint32_t tag = 0;
    std::uint8_t key[8] = {};
};

link_constants built_in_link_constants();

// Decodes brask://... and checks its tid against the constants.
share_link_result decode_share_link(const std::string& link, const link_constants& constants);

// Decodes brask://... without checking the tid against the constants (for reporting it apart).
share_link_result parse_share_link(const std::string& link, const link_constants& constants);

// Whether the link's tid is the one the constants give for the link's size.
bool tid_matches(const share_link_info& info, const link_constants& constants);

// The tid the constants give for a size: upper-case hex of the MD5 of tag, low size bits, key.
std::string expected_tid(const link_constants& constants, std::uint64_t size);
