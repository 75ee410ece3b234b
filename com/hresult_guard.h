// Results: HRESULTs from Win32 error codes, an early return on failure, and the guards at the
// module's boundaries.
//
// No C++ exception may leave the module: the caller of an export, a COM method or a window
// procedure is someone else's code (the host, COM, the system), whose frames an exception cannot
// cross. Each such boundary runs its body through one of the guards below.
#pragma once
#include <windows.h>
#include <new>
#include <stdexcept>
#include <utility>

// Returns the HRESULT of expr from the calling function when it is a failure.
#define RETURN_IF_FAILED(expr)                         \
    do {                                               \
        const HRESULT hr_returned_ = (expr);           \
        if (FAILED(hr_returned_)) return hr_returned_; \
    } while (0)

namespace com {

// S_OK for ERROR_SUCCESS, the Win32 error as an HRESULT otherwise.
inline HRESULT hresult_from_win32(LONG error) noexcept {
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

// The HRESULT for the exception being handled: E_OUTOFMEMORY for a failed allocation, otherwise
// for anything else. Only valid inside a catch block.
inline HRESULT hresult_from_caught_exception(HRESULT otherwise = E_UNEXPECTED) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {  // a size beyond what any allocation could hold
        return E_OUTOFMEMORY;
    } catch (...) {
        return otherwise;
    }
}

// Runs body, which returns an HRESULT; an exception comes back as its HRESULT instead, with
// otherwise for one that is not a failed allocation.
template <class Body>
HRESULT hresult_guard(Body&& body, HRESULT otherwise = E_UNEXPECTED) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return hresult_from_caught_exception(otherwise);
    }
}

// Runs body for a boundary whose result is not an HRESULT; an exception gives fallback.
template <class Result, class Body>
Result exception_guard(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return fallback;
    }
}

}  // namespace com
