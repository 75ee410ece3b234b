/*
 * Holds the help text and turns the program's arguments into a request. The loop only notes
 * options and gathers operands; conflicts and the operand count of --verify are settled after it,
 * so options may come in any order and between operands. The result's ok stays false until a path
 * sets it, and a usage error returns with error filled in instead.
 */
#include "linkinfo/command_line.h"

// The exit statuses named at the end are those main.cpp returns, so a change to either needs the
// other.
const char linkinfo_usage[] =
    "usage: linkinfo [--json] [LINK...]\n"
    "       linkinfo --verify FILE LINK\n"
    "       linkinfo --check [LIST...]\n"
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
    "  --check [LIST...]   checks each file of each LIST (\"-\" or none: standard input)\n"
    "                      against its link, as --verify does: one line per file, \"FILE: OK\"\n"
    "                      or \"FILE: FAILED (size differs)\" and so on, and warnings on stderr\n"
    "                      when any fails. A LIST holds lines \"FILE LINK\", the link last (a\n"
    "                      FILE may hold spaces), as `scripts/share --list` writes them; a line\n"
    "                      that starts with a backslash holds FILE with \\\\, \\n and \\r for a\n"
    "                      backslash, a line feed and a carriage return, as sha1sum writes names\n"
    "  -h, --help          prints this text\n"
    "  --version           prints the version\n"
    "\n"
    "A file's name is the one FILE gives it: a symbolic link's own, not its target's, as the\n"
    "add-in names a file it reaches through a link.\n"
    "\n"
    "Exit status: 0 when every link decodes (with --verify: when every field matches; with\n"
    "--check: when every listed file matches its link and every line is well formed), 1 when\n"
    "one does not or a file cannot be read, 2 for a usage error.\n";

command_line_result parse_command_line(int argc, char** argv) {
    command_line_result result;
    linkinfo_request& request = result.request;
    bool verify = false;
    bool check = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" is too short to be an option and becomes an operand, which --check reads as
        // standard input. After "--" everything is an operand, so "--verify -- -x LINK" checks a
        // file named "-x".
        if (options_done || a.size() < 2 || a[0] != '-') {
            request.operands.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-h" || a == "--help") {
            // Returns at once, so later arguments go unread: "--help --bogus" succeeds, while
            // "--bogus --help" is a usage error.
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
        } else if (a == "--check") {
            check = true;
        } else {
            result.error = "unknown option " + a;
            return result;
        }
    }
    if (check) {
        if (verify || request.json) {
            // Only one conflict is named: with all three options given, the message is about
            // --verify.
            result.error =
                std::string("--check and ") + (verify ? "--verify" : "--json") + " do not go together";
            return result;
        }
        request.what = linkinfo_request::action::check;
    } else if (verify) {
        if (request.json) {
            result.error = "--verify and --json do not go together";
            return result;
        }
        // main.cpp's verify reads operands 0 and 1 without a check of its own and relies on this
        // one.
        if (request.operands.size() != 2) {
            result.error = "--verify needs FILE and LINK";
            return result;
        }
        request.what = linkinfo_request::action::verify;
    }
    // With neither --check nor --verify, the action is still the default, decode, with any number
    // of operands.
    result.ok = true;
    return result;
}
