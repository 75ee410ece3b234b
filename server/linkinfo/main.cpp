// linkinfo: prints what a share link carries and checks its tid against the built-in constants.
#include "linkinfo/share_link_decode.h"

#include <cstdio>
#include <string>

namespace {

// Control characters would break the one-line-per-key output; show them as \xNN.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: linkinfo LINK\n", stderr);
        return 2;
    }
    share_link_result result = decode_share_link(trimmed(argv[1]), built_in_link_constants());
    if (!result.ok) {
        std::fprintf(stderr, "linkinfo: %s\n", printable(result.error).c_str());
        return 1;
    }
    const share_link_info& info = result.info;
    std::printf("address: %s\n", printable(info.address).c_str());
    std::printf("name: %s\n", printable(info.name).c_str());
    std::printf("cid: %s\n", info.cid.c_str());
    std::printf("size: %llu\n", static_cast<unsigned long long>(info.size));
    std::printf("gcid: %s\n", info.gcid.c_str());
    std::printf("tid: ok\n");
    return 0;
}
