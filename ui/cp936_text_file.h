// A text file written in code page 936 with CR LF line ends, through one buffer.
#pragma once
#include <windows.h>
#include <string>
#include "com/unique_handle.h"

namespace ui {

class cp936_text_file {
public:
    cp936_text_file() = default;
    cp936_text_file(const cp936_text_file&) = delete;
    cp936_text_file& operator=(const cp936_text_file&) = delete;

    // Creates the file or empties it, for writing. False when it cannot be opened.
    bool open(const std::wstring& path);

    // Appends one line of UTF-8 text; each line feed in it, and the line's end, become CR LF.
    // Failures (of memory or of writing) are remembered for close().
    void add_line(const char* utf8, size_t count) noexcept;

    // Writes what is left and closes the file. True when every byte reached it.
    bool close() noexcept;

private:
    void write_pending() noexcept;

    com::unique_file file_;
    std::string pending_;  // UTF-8, line ends already CR LF
    std::string converted_;
    bool failed_ = false;
};

}  // namespace ui
