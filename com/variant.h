// Owning VARIANT: cleared on destruction, whatever it holds.
#pragma once
#include <windows.h>
#include <oleauto.h>

namespace com {

class variant {
public:
    // Starts as VT_EMPTY, so the destructor's VariantClear is valid even when nothing was stored.
    variant() { VariantInit(&v_); }
    // After a bitwise copy two destructors would free the same BSTR or release the same interface.
    variant(const variant&) = delete;
    variant& operator=(const variant&) = delete;
    ~variant() { VariantClear(&v_); }

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    VARIANT* operator->() { return &v_; }
    const VARIANT* operator->() const { return &v_; }
    void clear() { VariantClear(&v_); }

private:
    VARIANT v_;
};

}  // namespace com
