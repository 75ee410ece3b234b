#pragma once
#include "linkinfo/share_link_decode.h"

#include <string>
#include <vector>

struct verify_result {
    bool readable = false;  // false: error says why FILE could not be checked
    bool all_match = false;
    std::string report;                  // one line per field: "FIELD: ok" or the two values that differ
    std::vector<std::string> differing;  // the fields that differ, in the report's order
    std::string error;
};

// Checks the file at path against a decoded link: its name, its size and its CID, recomputed by
// the sampling rule, and the link's own tid against the constants. The name is the one path gives
// the file: a symbolic link's own, as the add-in names a file it reaches through one.
verify_result verify_file(const std::string& path, const share_link_info& link,
                          const link_constants& constants);
