// Where a test finds the build's binaries: beside its own executable, in the bin folder.
#pragma once
#include <windows.h>
#include <string>

// The folder of the running test executable, ending in a separator.
inline std::wstring test_folder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// The full path of a file of that folder.
inline std::wstring beside_test(const wchar_t* name) { return test_folder() + name; }
