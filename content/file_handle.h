// Owns one Win32 file handle.
#pragma once
#include <windows.h>

namespace content {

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

}  // namespace content
