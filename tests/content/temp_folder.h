// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <string>

class temp_folder {
public:
    temp_folder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + L"hollet-content-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter()) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder() {
        std::wstring from = path_.substr(0, path_.size() - 1);
        from.push_back(L'\0');  // a double-terminated list of one
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }

    // The folder, with its trailing backslash.
    const std::wstring& path() const { return path_; }

    // Writes a file of the given bytes; returns its full path.
    std::wstring write(const std::wstring& name, const std::string& bytes) const {
        std::wstring full = path_ + name;
        HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(h);
        }
        return full;
    }

    // A sparse file of the given size with `marker` written at `marker_at`; returns its full path.
    std::wstring sparse(const std::wstring& name, unsigned long long size, const std::string& marker,
                        unsigned long long marker_at) const {
        std::wstring full = path_ + name;
        HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
