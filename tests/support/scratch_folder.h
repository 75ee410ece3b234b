// A fresh folder of the test's own under the system's temporary folder, removed with everything
// in it, at any depth, at the end.
#pragma once
#include <windows.h>
#include <string>
#include "tests/support/folder_removal.h"

class scratch_folder {
public:
    // A name that a folder left behind by an earlier process of the same id already has is
    // passed over: what is in that folder is not this test's.
    explicit scratch_folder(const wchar_t* stem = L"hollet-scratch") {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        do {
            path_ = std::wstring(base) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++counter());
        } while (!CreateDirectoryW(path_.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    ~scratch_folder() { remove_folder_tree(path_); }

    // The folder, without a trailing separator.
    const std::wstring& path() const { return path_; }
    // The folder with its trailing backslash, for a name to follow.
    std::wstring prefix() const { return path_ + L"\\"; }

    // Writes a file of the given bytes; returns its full path.
    std::wstring write(const std::wstring& name, const std::string& bytes) const {
        std::wstring full = prefix() + name;
        HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            if (!bytes.empty())
                WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(h);
        }
        return full;
    }

    // A sparse file of the given size with `marker` written at `marker_at`; returns its full path.
    std::wstring sparse(const std::wstring& name, unsigned long long size, const std::string& marker,
                        unsigned long long marker_at) const {
        std::wstring full = prefix() + name;
        HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return full;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(marker_at);
        DWORD written = 0;
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        WriteFile(h, marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
        at.QuadPart = static_cast<LONGLONG>(size);
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
        return full;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::wstring path_;
};
