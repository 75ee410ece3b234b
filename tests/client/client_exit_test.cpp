// Processes that go away with queries outstanding end cleanly (client_exit_probe does the work).
#include <gtest/gtest.h>
#include <string>
#include "host_libraries.h"
#include "loopback_server.h"

namespace {

// Builds a command line, starts the probe and returns its exit code. Two values stand for a run
// without one: 0xFFFFFFFF when the process could not be created, 0xFFFFFFFE when it had not ended
// within 60 seconds and was terminated.
DWORD run_probe(const std::wstring& arguments) {
    // The quotes keep a folder with spaces in one argument; CreateProcessW needs a writable
    // command line, hence data() of a non-const string.
    std::wstring command = L"\"" + test_folder() + L"client_exit_probe.exe\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFFFFFF;
    DWORD status = 0xFFFFFFFE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 0xFFFFFFFE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

}  // namespace

TEST(ClientExitTest, ProcessEndsCleanlyWithQueriesOutstanding) {
    loopback_server server;
    ASSERT_TRUE(server.listening());
    server.plan({reply_mode::silent, 200, "", 0});
    for (const wchar_t* mode : {L"exit-outstanding", L"unload-outstanding"}) {
        // requests() adds up over both modes, so each run is measured from its own start.
        const size_t before = server.requests().size();
        EXPECT_EQ(0u, run_probe(std::wstring(mode) + L" " + std::to_wstring(server.port()))) << utf8(mode);
        EXPECT_EQ(before + 3, server.requests().size()) << "the probe's queries did not reach the server";
    }
}
