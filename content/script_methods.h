// The work behind the script methods calc_file_cid and GetFileSize.
#pragma once
#include <cstdint>
#include <string>
#include "file_size.h"

namespace content {

// The file the script last named and its CID as last computed. The query controller is one: it
// asks the server for that CID.
struct current_file {
    unsigned char cid[20] = {};  // CID of the current file as last computed
    std::wstring file_path;      // the current file, a full path
    // Whether cid is the current file's own: false until a calc_file_cid succeeds and again after
    // one fails, when cid still holds the CID of the file before.
    bool cid_is_current = false;
    // The length of the file that cid was computed from; size_unknown while cid is not its own.
    uint64_t measured_size = size_unknown;
};

// Makes path (UTF-8), resolved against the current directory now, the current file and computes
// its CID into current.cid. A path whose bytes are not UTF-8 leaves no current file and fails.
// On success cid_text holds the 40 upper-case hexadecimal digits.
bool calc_file_cid(current_file& current, const char* path, std::string& cid_text);

// The size of the file at path (UTF-8), -1 when it cannot be read or the path is not UTF-8.
int64_t file_size_for_script(const char* path);

}  // namespace content
