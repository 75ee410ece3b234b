#include "path_helpers.h"
#include <windows.h>
#include <cstdint>
#include "com/module.h"
#include "error_codes.h"

namespace content {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The text up to and including its later separator; a missing one sets ERR_BAD_ARGUMENT.
std::wstring up_to_last_separator(const std::wstring& text) {
    size_t at = text.find_last_of(L"\\/");
    if (at == std::wstring::npos) {
        SetLastError(ERR_BAD_ARGUMENT);
        return std::wstring();
    }
    return text.substr(0, at + 1);
}

}  // namespace

std::wstring directory_of(const wchar_t* path) {
    if (!path || !*path) return std::wstring();
    return up_to_last_separator(path);
}

std::wstring parent_folder_of(const wchar_t* path) {
    if (!path || !*path) return std::wstring();
    std::wstring copy(path);
    if (is_separator(copy.back())) copy.pop_back();
    return up_to_last_separator(copy);
}

std::wstring host_exe_path() { return com::module_file_name(nullptr); }

std::wstring host_exe_folder() { return parent_folder_of(host_exe_path().c_str()); }

std::wstring own_module_path() {
    // An address inside our own code names the module that holds it, whatever loaded it.
    FARPROC inside = reinterpret_cast<FARPROC>(reinterpret_cast<uintptr_t>(&own_module_path));
    if (IsBadCodePtr(inside)) return std::wstring();
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(reinterpret_cast<const void*>(inside), &region, sizeof region) == 0)
        return std::wstring();
    return com::module_file_name(static_cast<HMODULE>(region.AllocationBase));
}

std::wstring own_module_folder() { return parent_folder_of(own_module_path().c_str()); }

}  // namespace content
