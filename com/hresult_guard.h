// No C++ exception may leave the module: the caller of an export, a COM method or a window
// procedure is someone else's code (the host, COM, the system), whose frames an exception cannot
// cross. Each such boundary runs its body through one of these.
#pragma once
#include <windows.h>
#include <new>
#include <stdexcept>
#include <utility>

namespace com {

// The HRESULT for the exception being handled. Only valid inside a catch block.
inline HRESULT hresult_from_caught_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {  // a size beyond what any allocation could hold
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Runs body, which returns an HRESULT; an exception comes back as its HRESULT instead.
template <class Body>
HRESULT hresult_guard(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return hresult_from_caught_exception();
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
