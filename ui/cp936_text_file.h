// A text file written in code page 936 with CR LF line ends, through one buffer. It replaces the
// file at its path in one step when it is closed, and only if every byte was written.
#pragma once
#include <string>
#include "file_replacement.h"

namespace ui {

class cp936_text_file {
public:
    cp936_text_file() = default;
    cp936_text_file(const cp936_text_file&) = delete;
    cp936_text_file& operator=(const cp936_text_file&) = delete;

    // Starts the new content of the file at path (created when there is none). False when that
    // file cannot be written or replaced; nothing is changed then.
    bool open(const std::wstring& path);

    // Appends one line of UTF-8 text, which ends at its first zero byte or after count bytes;
    // each line feed in it, and the line's end, become CR LF. Failures (of memory or of writing)
    // are remembered for close().
    void add_line(const char* utf8, size_t count) noexcept;

    // Writes what is left and puts the lines in the file's place. True when the file now holds
    // exactly the lines; otherwise it holds what it held before (or is still absent).
    bool close() noexcept;

private:
    void write_pending() noexcept;

    file_replacement file_;
    std::string pending_;  // UTF-8, line ends already CR LF, in its first pending_size_ bytes
    size_t pending_size_ = 0;
    std::wstring wide_;
    std::string converted_;
    bool failed_ = false;
};

}  // namespace ui
