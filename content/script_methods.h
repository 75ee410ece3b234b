// The work behind the script methods calc_file_cid and GetFileSize.
#pragma once
#include <cstdint>
#include <string>

class CToolObject;

namespace content {

// Makes path (UTF-8) the object's current file and computes its CID into the object's CID.
// On success cid_text holds the 40 upper-case hexadecimal digits.
bool calc_file_cid(CToolObject& tool, const char* path, std::string& cid_text);

// The size of the file at path (UTF-8), -1 when it cannot be read.
int64_t file_size_for_script(const char* path);

}  // namespace content
