#pragma once
#include "linkinfo/share_link_decode.h"

#include <cstddef>
#include <istream>
#include <string>

// One line of a list of files and their links, as `scripts/share --list` writes it: FILE, a space
// and its link, the link last so that FILE may hold spaces. A line that starts with a backslash
// holds FILE as sha1sum writes a name with a backslash or a line break: "\\", "\n" and "\r" for
// those characters.
struct list_line {
    enum class kind { blank, entry, malformed } what = kind::blank;
    std::string file;
    share_link_info link;
    std::string error;  // malformed: what is wrong with the line
};

list_line read_list_line(std::string line, const link_constants& constants);

// What the checks of one or more lists came to.
struct check_counts {
    std::size_t ok = 0;
    std::size_t failed = 0;      // read, and some field differs
    std::size_t unreadable = 0;  // could not be read
    std::size_t malformed = 0;   // lines
    std::size_t unreadable_lists = 0;
    std::size_t lists_without_entries = 0;

    bool all_passed() const {
        return failed == 0 && unreadable == 0 && malformed == 0 && unreadable_lists == 0 &&
               lists_without_entries == 0;
    }
};

// Checks every file of a list against its link: a line per file on stdout ("FILE: OK", or
// "FILE: FAILED (…)") and a line on stderr per malformed line, named by list_name and its number.
// Returns how many files the list named.
std::size_t check_list(std::istream& list, const std::string& list_name, const link_constants& constants,
                       check_counts& counts);

// The closing lines on stderr when anything did not pass, as sha1sum -c gives them.
void print_check_summary(const check_counts& counts);
