// Owning BSTR.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <new>
#include <utility>

namespace com {

class bstr {
public:
    bstr() = default;
    // Out of memory for a non-empty text is the one condition reported by exception.
    explicit bstr(const wchar_t* text) : s_(text ? SysAllocString(text) : nullptr) {
        if (text && !s_) throw std::bad_alloc();
    }
    bstr(const bstr&) = delete;
    bstr& operator=(const bstr&) = delete;
    bstr(bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ~bstr() { SysFreeString(s_); }

    BSTR get() const { return s_; }
    BSTR* put() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }

private:
    BSTR s_ = nullptr;
};

}  // namespace com
