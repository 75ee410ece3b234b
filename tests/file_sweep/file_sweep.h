// The file-call sweep, as the allocation sweep does for memory: a call is run with its first,
// second, third ... file call failing, until a run reaches no failing call at all. Each run must
// end in the call's own failure result or in its full right result, never in anything else and
// never by an exception leaving the call; and the same call made again at once, with nothing
// failing, must be right, so a failure leaves nothing behind that spoils the next call. Both modes
// are swept: the n-th call alone failing, and the n-th with every one after it.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <exception>
#include <string>
#include "failing_file_calls.h"
#include "tests/alloc_sweep/sweep.h"
#include "tests/support/utf8.h"

namespace file_sweep {

using alloc_sweep::failure;
using alloc_sweep::outcome;
using alloc_sweep::right;
using alloc_sweep::verdict;
using alloc_sweep::wrong;

// No call makes anywhere near this many file calls; reaching it means the sweep never ends.
inline constexpr unsigned long longest_sweep = 1000;

inline const char* call_mode_name(failure_mode mode) {
    return mode == failure_mode::once ? "only the call" : "the call and all after it";
}

// prepare() sets the scene with nothing failing, call() is the call under test, whose result
// judge(result, mode) turns into a verdict (with nothing failing). Prints the number of steps of
// each mode: the runs with a call failing, and the last one, which reached no failing call.
template <class Prepare, class Call, class Judge>
void sweep(const std::string& what, Prepare prepare, Call call, Judge judge) {
    for (failure_mode mode : {failure_mode::once, failure_mode::from_then_on}) {
        bool completed = false;
        unsigned long n = 1;
        for (; n <= longest_sweep && !completed; ++n) {
            prepare();
            decltype(call()) result{};
            std::string escaped;
            fail_call(n, mode);
            try {
                result = call();
            } catch (const std::exception& e) {
                escaped = std::string("an exception left the call: ") + e.what();
            } catch (...) {
                escaped = "an exception left the call";
            }
            const bool reached = stop_failing();
            completed = !reached;
            const std::string where = "with " + std::string(call_mode_name(mode)) + " number " +
                                      std::to_string(n) + " failing (" + failed_call() + ")";
            if (!escaped.empty()) {
                ADD_FAILURE() << what << ": " << escaped << ", " << where;
                continue;
            }
            const verdict v = judge(result, mode);
            if (completed)
                EXPECT_TRUE(v.kind == outcome::right)
                    << what << ", a call untouched by the countdown: " << v.detail;
            else
                EXPECT_TRUE(v.kind != outcome::wrong) << what << ", " << where << ": " << v.detail;
            const verdict again = judge(call(), mode);
            EXPECT_TRUE(again.kind == outcome::right)
                << what << ", the call after the one " << where << ": " << again.detail;
        }
        EXPECT_TRUE(completed) << what << ": no run completed within " << longest_sweep << " file calls";
        std::printf("[ steps    ] %s, %s failing: %lu\n", what.c_str(), call_mode_name(mode), n - 1);
    }
}

}  // namespace file_sweep
