// Owning WinHTTP handle.
#pragma once
#include <windows.h>
#include <winhttp.h>
#include <utility>

// Closes its handle on destruction and can be moved but not copied; move assignment swaps, so the
// target's former handle stays open until the source object is destroyed or passes it on.
class winhttp_handle {
public:
    winhttp_handle() = default;
    explicit winhttp_handle(HINTERNET h) : h_(h) {}
    winhttp_handle(const winhttp_handle&) = delete;
    winhttp_handle& operator=(const winhttp_handle&) = delete;
    winhttp_handle(winhttp_handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    winhttp_handle& operator=(winhttp_handle&& o) noexcept { std::swap(h_, o.h_); return *this; }
    ~winhttp_handle() { if (h_) WinHttpCloseHandle(h_); }

    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_ = nullptr;
};
