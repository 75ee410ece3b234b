/*
 * Starts a command line as a debugged child, answers its debug events until it exits, and returns
 * its exceptions, exit status and printed text. The child writes to a pipe that is drained only
 * after the exit event, so its output must fit the pipe's buffer. If the pipe, the start or a wait
 * fails, the result comes back with ended still false, which callers must check before trusting
 * the other fields.
 */
#include "debugged_run.h"

namespace {

// The child's standard output, read whole once it ends (it prints a line at most).
std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    return text;
}

}  // namespace

debugged_run run_debugged(const std::wstring& command_line) {
    debugged_run run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
    com::unique_handle reader(read_end), writer(write_end);
    // Both ends were created inheritable; the child should get only the writing one.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring line = command_line;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &started))
        return run;
    com::unique_handle process(started.hProcess), thread(started.hThread);
    // While this process held a write end, the final ReadFile would never see the pipe close and
    // would wait forever.
    writer.reset();

    // The system raises one breakpoint as a debugged process starts; only that first one is
    // swallowed, and later ones are recorded.
    bool loader_breakpoint = true;
    for (;;) {
        DEBUG_EVENT event = {};
        // The minute limits each wait for an event, not the whole run.
        if (!WaitForDebugEvent(&event, 60000)) {
            TerminateProcess(process.get(), 1);
            return run;
        }
        DWORD answer = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case EXCEPTION_DEBUG_EVENT: {
                const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
                if (loader_breakpoint && record.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    loader_breakpoint = false;
                    break;
                }
                run.exceptions.push_back({record.ExceptionCode, event.u.Exception.dwFirstChance != 0,
                                          !(record.ExceptionFlags & EXCEPTION_NONCONTINUABLE),
                                          record.NumberParameters ? record.ExceptionInformation[0] : 0});
                // Leaves the exception to the process's own handlers, as without a debugger;
                // DBG_CONTINUE would count it as handled.
                answer = DBG_EXCEPTION_NOT_HANDLED;
                break;
            }
            case CREATE_PROCESS_DEBUG_EVENT:
                // The file handle in this event belongs to the debugger, which has to close it.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                run.exit_code = event.u.ExitProcess.dwExitCode;
                run.ended = true;
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
        if (run.ended) break;
    }
    run.output = read_all(reader.get());
    return run;
}
