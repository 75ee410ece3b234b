#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct found_file {
    std::string path;  // absolute, as the catalogue keys it
    std::string name;
    std::uint64_t size = 0;
};

// Collects the regular files named by paths, descending into folders (their entries in name
// order, symbolic links to folders not followed). Each path or folder that cannot be read is
// reported through on_error and skipped; a file named twice is listed once.
std::vector<found_file> collect_files(const std::vector<std::string>& paths,
                                      const std::function<void(const std::string&)>& on_error);
