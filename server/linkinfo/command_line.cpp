/*
 * Turns the arguments into one request in a single pass from left to right, then checks what
 * --verify needs. Options set a flag or end the parse, and other arguments are kept in order as
 * operands. A return that leaves ok false carries a usage error.
 */
#include "linkinfo/command_line.h"

const char linkinfo_usage[] =
    "usage: linkinfo [--json] [LINK...]\n"
    "       linkinfo --verify FILE LINK\n"
    "       linkinfo --help | --version\n"
    "\n"
    "Prints what a brask:// share link carries (address, name, cid, size, gcid) and checks its\n"
    "tid against this build's link settings. Without LINK it reads one link per line from\n"
    "standard input.\n"
    "\n"
    "  --json              one JSON object per link, each on one line\n"
    "  --verify FILE LINK  checks FILE against LINK: its name, size and CID (recomputed from\n"
    "                      FILE) and the link's own tid; one line per field, \"ok\" or the two\n"
    "                      values that differ\n"
    "  -h, --help          prints this text\n"
    "  --version           prints the version\n"
    "\n"
    "Exit status: 0 when every link decodes (with --verify: when every field matches), 1 when\n"
    "one does not or FILE cannot be read, 2 for a usage error.\n";

command_line_result parse_command_line(int argc, char** argv) {
    command_line_result result;
    linkinfo_request& request = result.request;
    // Only noted in the loop and judged after it, so --verify may stand before, between or after
    // its operands.
    bool verify = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An empty argument and a lone "-" are shorter than two characters and count as operands;
        // after "--" everything does, even "--json".
        if (options_done || a.size() < 2 || a[0] != '-') {
            request.operands.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-h" || a == "--help") {
            // Arguments after this one are not looked at: "--help --bogus" succeeds, while
            // "--bogus --help" fails on the first.
            request.what = linkinfo_request::action::help;
            result.ok = true;
            return result;
        } else if (a == "--version") {
            request.what = linkinfo_request::action::version;
            result.ok = true;
            return result;
        } else if (a == "--json") {
            request.json = true;
        } else if (a == "--verify") {
            verify = true;
        } else {
            result.error = "unknown option " + a;
            return result;
        }
    }
    if (verify) {
        if (request.json) {
            result.error = "--verify and --json do not go together";
            return result;
        }
        // The verify action reads operands[0] and operands[1] without a check of its own, so the
        // count must be settled here.
        if (request.operands.size() != 2) {
            result.error = "--verify needs FILE and LINK";
            return result;
        }
        request.what = linkinfo_request::action::verify;
    }
    result.ok = true;
    return result;
}
