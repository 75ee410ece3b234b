// The stack protector of the shipped image: an overwritten canary and an overflowing checked copy
// end the process by a fail-fast, which no handler of the host sees and a debugger or the system's
// error reporting does (status 0xC0000409 with the fail-fast code), not by TerminateProcess; and
// the canary of Hollet.dll is drawn anew in every process and every load.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "debugged_run.h"
#include "tests/support/test_folder.h"
#include "tests/support/utf8.h"

namespace {

constexpr DWORD overrun_status = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN

debugged_run probe(const std::wstring& arguments) {
    return run_debugged(L"\"" + beside_test(L"probe_host.exe") + L"\" \"" + beside_test(L"guard_probe.dll") +
                        L"\" " + arguments);
}

std::string describe(const debugged_run& run) {
    std::ostringstream text;
    text << "exit " << std::hex << run.exit_code << ", printed '" << run.output << "', exceptions:";
    for (const raised_exception& e : run.exceptions)
        text << " " << e.code << (e.first_chance ? " first" : " second") << " code " << e.first_parameter;
    return text.str();
}

struct fail_fast_case {
    const wchar_t* arguments;
    ULONG_PTR fail_fast_code;  // 0: the call returns
};

class StackGuard : public testing::TestWithParam<fail_fast_case> {};

TEST_P(StackGuard, EndsByFailFastOnlyWhenItsFrameIsOverrun) {
    const fail_fast_case& c = GetParam();
    const debugged_run run = probe(c.arguments);
    ASSERT_TRUE(run.ended) << "the probe did not end within a minute";
    if (!c.fail_fast_code) {
        EXPECT_EQ(run.exit_code, 0u) << describe(run);
        EXPECT_TRUE(run.exceptions.empty()) << describe(run);
        EXPECT_EQ(run.output.rfind("returned", 0), 0u) << describe(run);
        return;
    }
    // One exception, raised as the fail-fast instruction raises it: past the process's handlers
    // (second chance only), not continuable, with the fail-fast code; then the process ends with it.
    ASSERT_EQ(run.exceptions.size(), 1u) << describe(run);
    EXPECT_EQ(run.exceptions[0].code, overrun_status) << describe(run);
    EXPECT_FALSE(run.exceptions[0].first_chance) << describe(run);
    EXPECT_FALSE(run.exceptions[0].continuable) << describe(run);
    EXPECT_EQ(run.exceptions[0].first_parameter, c.fail_fast_code) << describe(run);
    EXPECT_EQ(run.exit_code, overrun_status) << describe(run);
    EXPECT_EQ(run.output.find("returned"), std::string::npos) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Probe, StackGuard,
                         testing::Values(fail_fast_case{L"overrun 16", 0},
                                         fail_fast_case{L"overrun 24", FAST_FAIL_STACK_COOKIE_CHECK_FAILURE},
                                         fail_fast_case{L"overrun 64", FAST_FAIL_STACK_COOKIE_CHECK_FAILURE},
                                         fail_fast_case{L"checked_copy 16", 0},
                                         fail_fast_case{L"checked_copy 17", FAST_FAIL_RANGE_CHECK_FAILURE},
                                         fail_fast_case{L"checked_copy 200", FAST_FAIL_RANGE_CHECK_FAILURE}));

// What the suite tells the fail-fast from: the same status set by TerminateProcess raises nothing.
TEST(StackGuardOracle, TerminateProcessRaisesNoException) {
    const debugged_run run = probe(L"terminate");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, overrun_status) << describe(run);
    EXPECT_TRUE(run.exceptions.empty()) << describe(run);
}

// Hollet.dll's own canary (where its PDB puts it: HOLLET_CANARY_AT, section:offset, from
// run_stack_guard_test.sh), twice in each of two processes: four different values.
TEST(StackGuardCanary, DiffersBetweenProcessesAndLoads) {
    wchar_t where[32] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"HOLLET_CANARY_AT", where, 32)) << "HOLLET_CANARY_AT is not set";
    std::set<std::string> canaries;
    for (int process = 0; process < 2; ++process) {
        const debugged_run run = run_debugged(L"\"" + beside_test(L"probe_host.exe") + L"\" \"" +
                                              beside_test(L"Hollet.dll") + L"\" canary " + where);
        ASSERT_TRUE(run.ended);
        ASSERT_EQ(run.exit_code, 0u) << describe(run);
        std::istringstream words(run.output);
        std::string label, first, second;
        words >> label >> first >> second;
        ASSERT_EQ(label, "canary") << describe(run);
        for (const std::string& value : {first, second}) {
            EXPECT_NE(value, "00000000");
            EXPECT_TRUE(canaries.insert(value).second)
                << "canary " << value << " seen before: " << describe(run);
        }
    }
}

}  // namespace
