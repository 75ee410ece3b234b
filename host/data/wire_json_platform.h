// What the record data and its wire form need of COM: on Windows the real thing; elsewhere (the
// native fuzz tree) the small subset they use, with BSTRs of 16-bit units held in wchar_t.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include "com/variant.h"
#else
#include <cstdint>
#include <cstdlib>
#include <cstring>

using HRESULT = std::int32_t;
using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

enum : VARTYPE { VT_EMPTY = 0, VT_BSTR = 8, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_UI8 = 21 };

struct VARIANT {
    VARTYPE vt;
    union {
        BYTE bVal;
        USHORT uiVal;
        ULONG ulVal;
        std::uint64_t ullVal;
        BSTR bstrVal;
    };
};

// A BSTR: its length in bytes just before the units, a terminating zero after them.
inline BSTR SysAllocStringLen(const wchar_t* units, UINT count) {
    auto* block =
        static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + (count + 1u) * sizeof(wchar_t)));
    if (!block) return nullptr;
    *block = static_cast<std::uint32_t>(count * 2u);
    BSTR s = reinterpret_cast<BSTR>(block + 1);
    if (units && count) std::memcpy(s, units, count * sizeof(wchar_t));
    s[count] = 0;
    return s;
}
inline UINT SysStringLen(BSTR s) { return s ? reinterpret_cast<std::uint32_t*>(s)[-1] / 2u : 0; }
inline void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<std::uint32_t*>(s) - 1);
}

namespace com {

// Owning VARIANT: cleared on destruction, whatever it holds.
class variant {
public:
    variant() : v_() { v_.vt = VT_EMPTY; }
    variant(const variant&) = delete;
    variant& operator=(const variant&) = delete;
    ~variant() { clear(); }

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    VARIANT* operator->() { return &v_; }
    const VARIANT* operator->() const { return &v_; }
    void clear() {
        if (v_.vt == VT_BSTR) SysFreeString(v_.bstrVal);
        v_.vt = VT_EMPTY;
        v_.ullVal = 0;
    }

private:
    VARIANT v_;
};

}  // namespace com
#endif
