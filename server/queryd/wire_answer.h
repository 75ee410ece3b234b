#pragma once
#include <cstdint>
#include <string>

// The answer record to one query, every field of the answer in order. A known file has
// result 0 and its GCID; an unknown one result 1 and an empty gcid.
struct query_answer {
    std::uint32_t sequence_num = 0;
    std::uint32_t client_version = 0;
    std::uint8_t result = 0;
    std::uint64_t file_size = 0;
    std::string cid;
    std::string gcid;
};

constexpr std::uint8_t answer_known = 0;
constexpr std::uint8_t answer_unknown = 1;

std::string encode_answer(const query_answer& answer);
