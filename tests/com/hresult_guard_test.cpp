// The results header: early returns that read straight down, Win32 errors as HRESULTs, and the
// guards that keep exceptions inside the module.
#include <gtest/gtest.h>
#include <windows.h>
#include <new>
#include <stdexcept>
#include <vector>
#include "com/hresult_guard.h"

namespace {

// Runs the steps in order through RETURN_IF_FAILED, noting each one that ran.
HRESULT run_steps(const std::vector<HRESULT>& steps, int& ran) {
    for (HRESULT step : steps) RETURN_IF_FAILED((++ran, step));
    return S_OK;
}

TEST(Results, ReturnIfFailedStopsAtTheFirstFailureAndEvaluatesOnce) {
    struct case_t {
        std::vector<HRESULT> steps;
        HRESULT result;
        int ran;
    } cases[] = {
        {{S_OK, S_FALSE, S_OK}, S_OK, 3},  // S_FALSE is a success: the chain carries on
        {{S_OK, E_INVALIDARG, E_FAIL}, E_INVALIDARG, 2},
        {{E_OUTOFMEMORY}, E_OUTOFMEMORY, 1},
    };
    for (const auto& c : cases) {
        int ran = 0;
        EXPECT_EQ(c.result, run_steps(c.steps, ran));
        EXPECT_EQ(c.ran, ran);
    }
}

TEST(Results, Win32ErrorsBecomeTheirHresults) {
    EXPECT_EQ(S_OK, com::hresult_from_win32(ERROR_SUCCESS));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), com::hresult_from_win32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(FAILED(com::hresult_from_win32(ERROR_FILE_NOT_FOUND)));
}

TEST(Results, AGuardTurnsEachExceptionIntoItsHresult) {
    EXPECT_EQ(S_FALSE, com::hresult_guard([] { return S_FALSE; }));
    EXPECT_EQ(E_OUTOFMEMORY, com::hresult_guard([]() -> HRESULT { throw std::bad_alloc(); }));
    EXPECT_EQ(E_OUTOFMEMORY, com::hresult_guard([]() -> HRESULT { throw std::length_error("x"); }))
        << "a size beyond any allocation";
    EXPECT_EQ(E_UNEXPECTED, com::hresult_guard([]() -> HRESULT { throw std::runtime_error("x"); }));
    EXPECT_EQ(E_FAIL, com::hresult_guard([]() -> HRESULT { throw 7; }, E_FAIL))
        << "the caller chooses the result for anything but a failed allocation";
    EXPECT_EQ(E_OUTOFMEMORY, com::hresult_guard([]() -> HRESULT { throw std::bad_alloc(); }, E_FAIL));
    EXPECT_EQ(-1, com::exception_guard(-1, []() -> int { throw std::bad_alloc(); }));
}

}  // namespace
