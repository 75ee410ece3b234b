// Folders of the host's executable and of the add-in's own module, and splitting paths.
// Both separators count; folders end with their separator. A missing separator sets the thread's
// last-error value to ERR_BAD_ARGUMENT and gives the empty text.
#pragma once
#include <string>

namespace content {

std::wstring directory_of(const wchar_t* path);
std::wstring parent_folder_of(const wchar_t* path);
std::wstring host_exe_path();
std::wstring host_exe_folder();
std::wstring own_module_path();
std::wstring own_module_folder();

}  // namespace content
