// The allocation-failure sweep: a call is run with its first, second, third ... allocation
// failing, until a run reaches no failing allocation at all. Each run must end either in the
// call's own failure result or in its full right result; never in anything else, and never by an
// exception leaving the call. The call after the sweep, with nothing failing, must be right.
#pragma once
#include <gtest/gtest.h>
#include <exception>
#include <string>
#include "countdown_new.h"

namespace alloc_sweep {

enum class outcome { right, failure, wrong };

struct verdict {
    outcome kind;
    std::string detail;  // what was seen, for a wrong outcome
};

inline verdict right() { return {outcome::right, {}}; }
inline verdict failure() { return {outcome::failure, {}}; }
inline verdict wrong(std::string detail) { return {outcome::wrong, std::move(detail)}; }

// No call needs anywhere near this many allocations; reaching it means the sweep never ends.
inline constexpr unsigned long longest_sweep = 20000;

inline const char* mode_name(failure_mode mode) {
    return mode == failure_mode::once ? "only the allocation" : "the allocation and all after it";
}

// prepare() sets the scene with nothing failing, call() is the call under test, whose result
// judge() turns into a verdict (again with nothing failing). Both modes are swept.
template <class Prepare, class Call, class Judge>
void sweep(Prepare prepare, Call call, Judge judge) {
    for (failure_mode mode : {failure_mode::once, failure_mode::from_then_on}) {
        bool completed = false;
        for (unsigned long n = 1; n <= longest_sweep && !completed; ++n) {
            prepare();
            decltype(call()) result{};
            std::string escaped;
            fail_allocation(n, mode);
            try {
                result = call();
            } catch (const std::exception& e) {
                escaped = std::string("an exception left the call: ") + e.what();
            } catch (...) {
                escaped = "an exception left the call";
            }
            const bool reached = stop_failing();
            completed = !reached;
            const std::string where =
                "with " + std::string(mode_name(mode)) + " number " + std::to_string(n) + " failing";
            if (!escaped.empty()) {
                ADD_FAILURE() << escaped << ", " << where;
                continue;
            }
            const verdict v = judge(result);
            if (completed)
                EXPECT_TRUE(v.kind == outcome::right)
                    << "a call untouched by the countdown, " << where << ": " << v.detail;
            else
                EXPECT_TRUE(v.kind != outcome::wrong) << where << ": " << v.detail;
        }
        EXPECT_TRUE(completed) << "no run completed within " << longest_sweep << " allocations";
    }
    prepare();
    const verdict after = judge(call());
    EXPECT_TRUE(after.kind == outcome::right) << "the call after the sweep: " << after.detail;
}

}  // namespace alloc_sweep
