// What the sweeps share: the one CToolObject of the process (built with nothing failing: its
// construction loads the host's libraries from this folder) and files to work on.
#pragma once
#include <string>
#include "query/tool_object.h"
#include "tests/support/scratch_folder.h"

namespace alloc_sweep {

inline CToolObject& tool_object() {
    static CToolObject tool;
    return tool;
}

inline const scratch_folder& scratch() {
    static scratch_folder folder(L"hollet-content");
    return folder;
}

// Bytes that differ from file to file: seed picks the pattern.
inline std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

}  // namespace alloc_sweep
