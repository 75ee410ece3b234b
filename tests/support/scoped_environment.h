// Sets an environment variable of this process for the owner's life, then removes it.
#pragma once
#include <windows.h>

class scoped_environment {
public:
    scoped_environment(const wchar_t* name, const wchar_t* value) : name_(name) {
        SetEnvironmentVariableW(name, value);
    }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;
    ~scoped_environment() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};
