#pragma once
#include <string>
#include <vector>

// What linkinfo was asked to do, read from its arguments.
struct linkinfo_request {
    enum class action { decode, verify, check, help, version } what = action::decode;
    bool json = false;
    // decode: the links (none: read them from stdin); verify: FILE LINK; check: the lists (none or
    // "-": stdin)
    std::vector<std::string> operands;
};

struct command_line_result {
    bool ok = false;
    std::string error;  // a usage error, one line
    linkinfo_request request;
};

command_line_result parse_command_line(int argc, char** argv);

extern const char linkinfo_usage[];
