/*
 * Reads lists of "FILE LINK" lines and checks the named files against their links. check_list
 * hands each line to read_list_line, which sorts it into blank, malformed or entry, and passes
 * entries on to verify_file. Outcomes go to stdout and into the caller's counts, which add up over
 * several lists, so print_check_summary belongs after the last one.
 */
#include "linkinfo/check_list.h"

#include "linkinfo/link_report.h"
#include "linkinfo/verify_file.h"

#include <cstdio>
#include <vector>

namespace {

// FILE of an escaped line, or false when an escape is not one of the three.
bool unescape(const std::string& text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps past the backslash, and refuses one that ends the text before the next character
        // is read.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

list_line malformed(std::string why) {
    list_line line;
    line.what = list_line::kind::malformed;
    line.error = std::move(why);
    return line;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

void warn(std::size_t count, const char* one, const char* many) {
    if (count == 0) return;
    std::fprintf(stderr, "linkinfo: WARNING: %zu %s\n", count, count == 1 ? one : many);
}

}  // namespace

list_line read_list_line(std::string line, const link_constants& constants) {
    // A CR LF line end, or blanks after the link, are not part of it.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    // A default list_line is of kind blank, which check_list skips.
    if (line.find_first_not_of(" \t") == std::string::npos) return list_line();
    const bool escaped = line.front() == '\\';
    if (escaped) line.erase(0, 1);
    // The last space divides the line, so "my file.txt LINK" gives FILE "my file.txt". A space at
    // position 0 would leave FILE empty.
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos || space == 0) return malformed("not a \"FILE LINK\" line");
    list_line entry;
    entry.what = list_line::kind::entry;
    if (!escaped)
        entry.file = line.substr(0, space);
    else if (!unescape(line.substr(0, space), entry.file))
        return malformed("FILE holds a backslash that is not \\\\, \\n or \\r");
    share_link_result link = parse_share_link(line.substr(space + 1), constants);
    if (!link.ok) return malformed("the link does not decode: " + link.error);
    entry.link = std::move(link.info);
    return entry;
}

std::size_t check_list(std::istream& list, const std::string& list_name, const link_constants& constants,
                       check_counts& counts) {
    std::string text;
    std::size_t entries = 0;
    // Blank and malformed lines are numbered too, so the number in a message is the line's place
    // in the list.
    for (std::size_t number = 1; std::getline(list, text); ++number) {
        list_line line = read_list_line(text, constants);
        if (line.what == list_line::kind::blank) continue;
        if (line.what == list_line::kind::malformed) {
            std::fprintf(stderr, "linkinfo: %s line %zu: %s\n", printable(list_name).c_str(), number,
                         line.error.c_str());
            ++counts.malformed;
            continue;
        }
        // Counted before the check, so a file that cannot be read is still an entry; a malformed
        // line is not.
        ++entries;
        verify_result result = verify_file(line.file, line.link, constants);
        std::string outcome;
        if (!result.readable) {
            outcome = "FAILED (cannot read it: " + result.error + ")";
            ++counts.unreadable;
        } else if (!result.all_match) {
            // One item gives "FAILED (size differs)", two give "FAILED (name and size differ)".
            outcome = "FAILED (" + listed(result.differing) +
                      (result.differing.size() == 1 ? " differs)" : " differ)");
            ++counts.failed;
        } else {
            outcome = "OK";
            ++counts.ok;
        }
        std::printf("%s: %s\n", printable(line.file).c_str(), outcome.c_str());
    }
    return entries;
}

// Each count of zero prints nothing, so a run without such problems adds no lines.
void print_check_summary(const check_counts& counts) {
    warn(counts.malformed, "line is improperly formatted", "lines are improperly formatted");
    warn(counts.unreadable, "listed file could not be read", "listed files could not be read");
    warn(counts.failed, "file did NOT match its link", "files did NOT match their links");
}
