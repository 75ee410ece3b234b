// What the loader suites share: the binaries beside the test program, the call log that the test
// doubles write, and a scratch folder.
#pragma once
#include <string>
#include <vector>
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

// An empty folder of its own under the temp folder, removed again (it must be left empty).
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    // Without a trailing separator.
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Sets an environment variable of this process for the owner's life.
class scoped_environment {
public:
    scoped_environment(const wchar_t* name, const wchar_t* value);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    const wchar_t* name_;
};

// Equal as folders: case and a trailing separator do not count.
bool same_folder(std::wstring a, std::wstring b);
