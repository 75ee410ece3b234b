/*
 * Keeps a call log in a temporary file whose path is published in HOLLET_CALL_LOG while the object
 * lives, and compares folder paths. Taking the log reads the file and then deletes it, so the next
 * take starts from nothing.
 */
#include "test_support.h"
#include <windows.h>
#include <cwctype>

namespace {

// The process id keeps parallel test programs apart, and the counter keeps apart the names made
// within one process.
std::wstring temp_name(const wchar_t* stem) {
    static int serial = 0;
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
}

}  // namespace

call_log_file::call_log_file() : path_(temp_name(L"hollet-call-log") + L".txt") {
    DeleteFileW(path_.c_str());
    SetEnvironmentVariableW(L"HOLLET_CALL_LOG", path_.c_str());
}

call_log_file::~call_log_file() {
    SetEnvironmentVariableW(L"HOLLET_CALL_LOG", nullptr);
    DeleteFileW(path_.c_str());
}

std::vector<std::string> call_log_file::take() {
    std::vector<std::string> lines;
    // Sharing for writing lets the open succeed while a writer still holds the file. No file means
    // no lines.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    DeleteFileW(path_.c_str());
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool same_folder(std::wstring a, std::wstring b) {
    for (std::wstring* s : {&a, &b}) {
        while (!s->empty() && (s->back() == L'\\' || s->back() == L'/')) s->pop_back();
        for (wchar_t& c : *s) c = static_cast<wchar_t>(std::towlower(c));
    }
    return a == b;
}
