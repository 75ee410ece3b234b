#include "script_methods.h"
#include <cstring>
#include "file_cid.h"
#include "file_size.h"
#include "full_path.h"
#include "text_conversions.h"

namespace content {

bool calc_file_cid(current_file& current, const char* path, std::string& cid_text) {
    // The path becomes the current file before the computation, whatever its outcome. Cleared first:
    // a path that cannot be converted leaves no current file, so the computation fails instead of
    // answering for the previous one. It is kept in full: the link is built from it later, when
    // the current directory may be another (the file dialog changes it).
    current.file_path.clear();
    current.cid_is_current = false;
    current.measured_size = size_unknown;
    std::wstring given;
    if (!utf8_path_to_utf16(path, path ? std::strlen(path) : 0, given)) return false;
    current.file_path = full_path_of(given);
    uint32_t length = sizeof current.cid;
    uint64_t size = size_unknown;
    if (compute_file_cid(current.file_path.c_str(), current.cid, &length, &size) != cid_ok) return false;
    cid_text = bytes_to_hex(current.cid, sizeof current.cid);
    current.cid_is_current = !cid_text.empty();
    if (current.cid_is_current) current.measured_size = size;
    return current.cid_is_current;
}

int64_t file_size_for_script(const char* path) {
    std::wstring wide;
    if (!utf8_path_to_utf16(path, path ? std::strlen(path) : 0, wide)) return -1;
    return static_cast<int64_t>(file_size64(wide.c_str()));
}

}  // namespace content
