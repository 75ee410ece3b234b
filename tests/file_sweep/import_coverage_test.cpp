// Every file call that Hollet.dll imports goes through the sweep's failing functions: a new one
// that did not would escape every sweep unnoticed.
#include <windows.h>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "failing_file_calls.h"
#include "tests/support/test_folder.h"
#include <gtest/gtest.h>

namespace file_sweep {
namespace {

// The module's imports by name, as (library, function), from its import directory.
std::vector<std::pair<std::string, std::string>> imports_of(const wchar_t* path) {
    std::vector<std::pair<std::string, std::string>> imports;
    HMODULE module = LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) return imports;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         directory.VirtualAddress && entry->Name; ++entry) {
        const char* library = reinterpret_cast<const char*>(base + entry->Name);
        const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA32*>(
            base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
        for (; thunk->u1.AddressOfData; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
            imports.emplace_back(library, reinterpret_cast<const char*>(named->Name));
        }
    }
    FreeLibrary(module);
    return imports;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Calls of the system that open, read, write, measure, move or remove files, by their names.
bool is_file_call(const std::string& library, const std::string& function) {
    std::string lower = library;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Not calls on the user's files: the module's own path, the current-directory swap around
    // loading the host's libraries, the Windows folder, the clock.
    static const char* const other[] = {"GetModuleFileNameW", "GetCurrentDirectoryW", "SetCurrentDirectoryW",
                                        "GetWindowsDirectoryW", "GetSystemTimeAsFileTime"};
    for (const char* name : other)
        if (function == name) return false;
    if (lower == "kernel32.dll")
        return contains(function, "File") || contains(function, "Directory") || contains(function, "Path") ||
               function == "CloseHandle" || function == "FindClose";
    if (lower == "msvcrt.dll") {
        static const char* const io[] = {
            "_wopen",   "_open",       "_wsopen",        "_sopen",    "_wsopen_s", "_sopen_s",
            "_read",    "_write",      "_lseek",         "_lseeki64", "_tell",     "_telli64",
            "_close",   "_filelength", "_filelengthi64", "_chsize",   "_chsize_s", "_commit",
            "_wstat",   "_stat",       "_wstati64",      "_stati64",  "_fstat",    "_fstati64",
            "_wunlink", "_unlink",     "_wremove",       "remove",    "_wrename",  "rename",
            "_wfopen",  "fopen",       "_wfopen_s",      "fopen_s",   "_wfsopen",  "_fsopen"};
        for (const char* name : io)
            if (function == name) return true;
    }
    return false;
}

TEST(FileSweep, EveryFileCallOfTheModuleIsSwept) {
    const auto imports = imports_of(beside_test(L"Hollet.dll").c_str());
    ASSERT_FALSE(imports.empty()) << "no imports read from Hollet.dll";
    int file_calls = 0;
    for (const auto& [library, function] : imports) {
        if (!is_file_call(library, function)) continue;
        ++file_calls;
        EXPECT_TRUE(sweeps(library.c_str(), function.c_str()))
            << library << " " << function << " is a file call the sweep cannot fail";
    }
    EXPECT_GT(file_calls, 0);
}

}  // namespace
}  // namespace file_sweep
