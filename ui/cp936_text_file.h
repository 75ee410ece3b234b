// A text file written in code page 936 with CR LF line ends, through one buffer.
#pragma once
#include <windows.h>
#include <string>

namespace ui {

// Owns one file handle.
class file_handle {
public:
    file_handle() = default;
    explicit file_handle(HANDLE h) : h_(h) {}
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle() { reset(); }

    HANDLE get() const { return h_; }
    void adopt(HANDLE h) {
        reset();
        h_ = h;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes the handle; false when closing failed.
    bool reset() {
        bool closed = true;
        if (valid()) closed = CloseHandle(h_) != FALSE;
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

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

    file_handle file_;
    std::string pending_;  // UTF-8, line ends already CR LF
    std::string converted_;
    bool failed_ = false;
};

}  // namespace ui
