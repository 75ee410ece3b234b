// The failure paths of the shipped image: an overwritten canary, an overflowing checked copy and a
// call of a pure virtual function end the process by a fail-fast, which no handler of the host sees
// and a debugger or the system's error reporting does (status 0xC0000409 with the fail-fast code),
// not by TerminateProcess; on a system without the fail-fast (before Windows 8) by the system's
// unhandled-exception report of that status, with the host's filter taken away, then the end with
// it. And the canary of Hollet.dll is drawn anew in every process and every load.
#include <gtest/gtest.h>

#include <iomanip>
#include <set>
#include <sstream>

#include "debugged_run.h"
#include "tests/support/test_folder.h"
#include "tests/support/utf8.h"

namespace {

constexpr DWORD overrun_status = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN

debugged_run probe(const wchar_t* dll, const std::wstring& arguments) {
    return run_debugged(L"\"" + beside_test(L"probe_host.exe") + L"\" \"" + beside_test(dll) + L"\" " +
                        arguments);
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

const fail_fast_case probe_cases[] = {
    {L"overrun 16", 0},
    {L"overrun 24", FAST_FAIL_STACK_COOKIE_CHECK_FAILURE},
    {L"overrun 64", FAST_FAIL_STACK_COOKIE_CHECK_FAILURE},
    {L"checked_copy 16", 0},
    {L"checked_copy 17", FAST_FAIL_RANGE_CHECK_FAILURE},
    {L"checked_copy 200", FAST_FAIL_RANGE_CHECK_FAILURE},
    {L"pure_call", FAST_FAIL_FATAL_APP_EXIT},
};

// A probe whose call returned: nothing raised, nothing of the host's ran.
void expect_returned(const debugged_run& run) {
    EXPECT_EQ(run.exit_code, 0u) << describe(run);
    EXPECT_TRUE(run.exceptions.empty()) << describe(run);
    EXPECT_EQ(run.output.rfind("returned", 0), 0u) << describe(run);
}

class StackGuard : public testing::TestWithParam<fail_fast_case> {};

TEST_P(StackGuard, EndsByFailFastOnlyOnAFaultItDetects) {
    const fail_fast_case& c = GetParam();
    const debugged_run run = probe(L"guard_probe.dll", c.arguments);
    ASSERT_TRUE(run.ended) << "the probe did not end within a minute";
    if (!c.fail_fast_code) return expect_returned(run);
    // One exception, raised as the fail-fast instruction raises it: past the process's handlers
    // (second chance only), not continuable, with the fail-fast code; then the process ends with it.
    ASSERT_EQ(run.exceptions.size(), 1u) << describe(run);
    EXPECT_EQ(run.exceptions[0].code, overrun_status) << describe(run);
    EXPECT_FALSE(run.exceptions[0].first_chance) << describe(run);
    EXPECT_FALSE(run.exceptions[0].continuable) << describe(run);
    EXPECT_EQ(run.exceptions[0].first_parameter, c.fail_fast_code) << describe(run);
    EXPECT_EQ(run.exit_code, overrun_status) << describe(run);
    EXPECT_EQ(run.output, "") << "the call returned or the host's handlers ran: " << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Probe, StackGuard, testing::ValuesIn(probe_cases));

// The same failures where the system has no fail-fast (guard_probe_legacy.dll, whose system says
// so): nothing is raised for any handler to see, the system's report gets a record like the
// fail-fast's with no filter of the host's in place any more (legacy_system.c prints what it got),
// and the process ends with the overrun status.
class StackGuardWithoutFailFast : public testing::TestWithParam<fail_fast_case> {};

TEST_P(StackGuardWithoutFailFast, EndsByTheSystemsReportOnlyOnAFaultItDetects) {
    const fail_fast_case& c = GetParam();
    const debugged_run run = probe(L"guard_probe_legacy.dll", c.arguments);
    ASSERT_TRUE(run.ended) << "the probe did not end within a minute";
    if (!c.fail_fast_code) return expect_returned(run);
    EXPECT_TRUE(run.exceptions.empty()) << describe(run);
    std::ostringstream report;
    report << "report " << std::hex << std::setw(8) << std::setfill('0') << overrun_status << std::dec << " "
           << EXCEPTION_NONCONTINUABLE << " " << c.fail_fast_code << " filter none\n";
    EXPECT_EQ(run.output, report.str()) << describe(run);
    EXPECT_EQ(run.exit_code, overrun_status) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Probe, StackGuardWithoutFailFast, testing::ValuesIn(probe_cases));

// What the suite tells the fail-fast from: the same status set by TerminateProcess raises nothing.
TEST(StackGuardOracle, TerminateProcessRaisesNoException) {
    const debugged_run run = probe(L"guard_probe.dll", L"terminate");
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
