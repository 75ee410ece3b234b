// linkinfo: prints what share links carry, checks their tid against the link settings, and checks
// a file, or the files of a list, against their links.
#include "hollet_settings.h"
#include "linkinfo/check_list.h"
#include "linkinfo/command_line.h"
#include "linkinfo/link_report.h"
#include "linkinfo/share_link_decode.h"
#include "linkinfo/verify_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    // Both ends are positions, hence the + 1: in "  ab" first is 2 and the last is 3, which gives
    // a length of 2.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Passes the text through printable, so a control character in a path or link cannot break the
// message's line.
void complain(const std::string& text) { std::fprintf(stderr, "linkinfo: %s\n", printable(text).c_str()); }

// Decodes one link and prints it; where names the link in an error ("" for a single link).
bool decode_one(const std::string& link, bool json, bool separate, const std::string& where) {
    share_link_result result = decode_share_link(trimmed(link), built_in_link_constants());
    if (!result.ok) {
        complain(where + result.error);
        return false;
    }
    // A blank line sets text reports apart; JSON output stays at one object per line.
    if (separate && !json) std::fputs("\n", stdout);
    std::fputs((json ? json_report(result.info) : text_report(result.info)).c_str(), stdout);
    return true;
}

int decode(const linkinfo_request& request) {
    // One bad link makes the status 1, but the links after it are still decoded.
    bool all = true;
    std::size_t printed = 0;
    auto one = [&](const std::string& link, const std::string& where) {
        // Only links that were printed count, so a failed first link does not put a blank line at
        // the top of the output.
        if (decode_one(link, request.json, printed > 0, where))
            ++printed;
        else
            all = false;
    };
    if (request.operands.size() == 1) {
        one(request.operands.front(), "");
    } else if (!request.operands.empty()) {
        for (std::size_t i = 0; i < request.operands.size(); ++i)
            one(request.operands[i], "link " + std::to_string(i + 1) + ": ");
    } else {
        std::string line;
        for (std::size_t number = 1; std::getline(std::cin, line); ++number)
            if (!trimmed(line).empty()) one(line, "line " + std::to_string(number) + ": ");
        // The normal end of input does not set bad(), only a read error does.
        if (std::cin.bad()) {
            complain(std::string("cannot read standard input: ") + std::strerror(errno));
            all = false;
        }
    }
    return all ? 0 : 1;
}

int verify(const linkinfo_request& request) {
    // Used exactly as given, since a file name may begin or end with blanks; only the link is
    // trimmed.
    const std::string& path = request.operands[0];
    const link_constants constants = built_in_link_constants();
    share_link_result link = parse_share_link(trimmed(request.operands[1]), constants);
    if (!link.ok) {
        complain(link.error);
        return 1;
    }
    verify_result result = verify_file(path, link.info, constants);
    if (!result.readable) {
        complain("cannot read " + path + ": " + result.error);
        return 1;
    }
    std::fputs(result.report.c_str(), stdout);
    return result.all_match ? 0 : 1;
}

int check(const linkinfo_request& request) {
    const link_constants constants = built_in_link_constants();
    // Shared by all lists, so the summary and the exit status cover the whole run.
    check_counts counts;
    auto one = [&](std::istream& list, const std::string& name) {
        const std::size_t entries = check_list(list, name, constants, counts);
        // Tested first, so a list that breaks off before its first entry is counted as unreadable
        // and not also as empty.
        if (list.bad()) {
            complain("cannot read " + name + ": " + std::strerror(errno));
            ++counts.unreadable_lists;
        } else if (entries == 0) {
            // A list of malformed lines only ends up here too, as those are not entries.
            complain(name + ": no \"FILE LINK\" lines");
            ++counts.lists_without_entries;
        }
    };
    if (request.operands.empty()) {
        one(std::cin, "standard input");
    }
    for (const std::string& name : request.operands) {
        if (name == "-") {
            one(std::cin, "standard input");
            continue;
        }
        // An open failure is counted and the remaining lists are still checked. In binary mode a
        // carriage return may reach read_list_line, which strips it.
        std::ifstream list(name, std::ios::binary);
        if (!list) {
            complain("cannot read " + name + ": " + std::strerror(errno));
            ++counts.unreadable_lists;
            continue;
        }
        one(list, name);
    }
    print_check_summary(counts);
    // Also takes in the two list counts, which the summary leaves out because each such list was
    // reported above.
    return counts.all_passed() ? 0 : 1;
}

int run(int argc, char** argv) {
    command_line_result parsed = parse_command_line(argc, argv);
    if (!parsed.ok) {
        complain(parsed.error);
        std::fputs("Try 'linkinfo --help'.\n", stderr);
        // Status 2 is kept for usage errors; failed links, files and lists give 1.
        return 2;
    }
    switch (parsed.request.what) {
        case linkinfo_request::action::help: std::fputs(linkinfo_usage, stdout); return 0;
        case linkinfo_request::action::version:
            std::fputs("linkinfo (Hollet) " HOLLET_VERSION_TEXT "\n", stdout);
            return 0;
        case linkinfo_request::action::verify: return verify(parsed.request);
        case linkinfo_request::action::check: return check(parsed.request);
        case linkinfo_request::action::decode: break;
    }
    return decode(parsed.request);
}

}  // namespace

int main(int argc, char** argv) {
    int status = run(argc, argv);
    // Output is buffered, so a full disk may show only at the flush, while ferror remembers an
    // earlier failed write. Either one replaces the status with 1, so a script does not take
    // cut-off output for success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "linkinfo: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
