// Removing a folder a test made, with everything in it, at any depth and nothing outside it.
// Every call names its file by a full \\?\ path built from the folder's own, so no step depends on
// MAX_PATH or on the current directory (the shell's deletion cuts a long path short to an empty
// one, which names the current directory). A link is never followed: Wine opens, deletes and
// removes what a link names, and lists a link to a file as a plain file, so each entry is deleted
// through a handle only when that handle's final path is the entry's own; a link is left as it is.
#pragma once
#include <windows.h>
#include <winternl.h>
#include <string>
#include <vector>
#include "com/unique_handle.h"

namespace folder_removal {

// The long form of a full path of a drive ("X:\..."), or "" for any other path: a relative path,
// or one with "." or ".." parts or forward slashes, which the long form would not resolve as the
// short one does.
inline std::wstring long_path_form(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (!drive || path.find(L'/') != std::wstring::npos) return L"";
    const std::wstring parts = path + L"\\";
    if (parts.find(L"\\.\\") != std::wstring::npos || parts.find(L"\\..\\") != std::wstring::npos) return L"";
    return L"\\\\?\\" + path;
}

// The entry itself, opened to be deleted (a link itself where the system can open one).
inline com::unique_file open_entry(const std::wstring& path) {
    return com::unique_file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Where the handle leads, as "\\?\X:\...", or "" when the system cannot say. Wine's
// GetFinalPathNameByHandleW stops at MAX_PATH (ERROR_MORE_DATA whatever the buffer); its object
// name, "\??\X:\...", has no such limit.
inline std::wstring final_path_of(HANDLE file) {
    std::wstring path(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < path.size()) return path.substr(0, n);
    const auto query = reinterpret_cast<decltype(&NtQueryObject)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::vector<ULONG> buffer(16384 + 8);  // aligned for the header, room for 32767 characters
    ULONG got = 0;
    if (!query || !NT_SUCCESS(query(file, ObjectNameInformation, buffer.data(),
                                    static_cast<ULONG>(buffer.size() * sizeof(ULONG)), &got)))
        return L"";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    const std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
    if (text.rfind(L"\\??\\", 0) != 0) return L"";
    return L"\\\\?\\" + text.substr(4);
}

inline bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// True when the path leads to itself: no link on the way from its folder.
inline bool is_itself(const std::wstring& path) {
    const com::unique_file entry = open_entry(path);
    return entry && same_path(final_path_of(entry.get()), path);
}

// Deletes the file or the empty folder, read-only or not, unless it is a link or leads elsewhere.
inline bool delete_entry(const std::wstring& path) {
    const com::unique_file entry = open_entry(path);
    if (!entry || !same_path(final_path_of(entry.get()), path)) return false;
    FILE_BASIC_INFO basic = {};
    if (GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
        if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition) !=
           FALSE;
}

}  // namespace folder_removal

// Removes the folder and what it holds, innermost first; a link inside stays, and so do the
// folders that hold it. True when the folder is gone; false, touching nothing, for a path that is
// not a full one, a drive's root, a file and a link.
inline bool remove_folder_tree(const std::wstring& folder) {
    using namespace folder_removal;
    std::wstring given = long_path_form(folder);
    while (given.size() > 7 && given.back() == L'\\') given.pop_back();
    if (given.size() <= 7) return false;
    const DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // The names below are built on the folder's final path, so each can be compared with its own.
    std::wstring root;
    {
        const com::unique_file own = open_entry(given);
        if (!own) return false;
        root = final_path_of(own.get());
    }
    if (root.size() <= 7) return false;
    // Each folder is listed before the folders in it are, so the list read backwards has every
    // folder after everything inside it.
    std::vector<std::wstring> folders, pending{root};
    while (!pending.empty()) {
        const std::wstring current = pending.back();
        pending.pop_back();
        if (!is_itself(current)) continue;
        folders.push_back(current);
        WIN32_FIND_DATAW entry;
        com::unique_find search(FindFirstFileW((current + L"\\*").c_str(), &entry));
        if (!search) continue;
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = current + L"\\" + name;
            const DWORD attributes = entry.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                pending.push_back(path);
            else
                delete_entry(path);
        } while (FindNextFileW(search.get(), &entry));
    }
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) delete_entry(*f);
    return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES;
}
