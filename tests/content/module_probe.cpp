// A DLL that carries the path helpers, so a test can load it from another folder than its own
// executable's and ask it where it lies.
#include <windows.h>
#include <cwchar>
#include "content/path_helpers.h"

namespace {

void copy_out(const std::wstring& text, wchar_t* out, size_t capacity) {
    if (!out || capacity == 0) return;
    size_t n = text.size() < capacity ? text.size() : capacity - 1;
    wmemcpy(out, text.c_str(), n);
    out[n] = L'\0';
}

}  // namespace

extern "C" __declspec(dllexport) void probe_own_module_folder(wchar_t* out, size_t capacity) {
    copy_out(content::own_module_folder(), out, capacity);
}

extern "C" __declspec(dllexport) void probe_host_exe_folder(wchar_t* out, size_t capacity) {
    copy_out(content::host_exe_folder(), out, capacity);
}
