// What the loader suites share: the binaries beside the test program, the call log that the test
// doubles write, a scratch folder and a scoped environment variable.
#pragma once
#include <string>
#include <vector>
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_folder.h"

// The log of the test doubles (HOLLET_CALL_LOG names a fresh file while this lives).
class call_log_file {
public:
    call_log_file();
    ~call_log_file();
    call_log_file(const call_log_file&) = delete;
    call_log_file& operator=(const call_log_file&) = delete;

    // The lines written since the last take; the log starts afresh.
    std::vector<std::string> take();

private:
    std::wstring path_;
};

// Equal as folders: case and a trailing separator do not count.
bool same_folder(std::wstring a, std::wstring b);
