#include "module.h"
#include <objbase.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace com {

HINSTANCE module_instance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

std::wstring module_file_name(HMODULE module) {
    // A buffer that the path fills to the last unit may have cut it: grow and ask again.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring module_file_name() { return module_file_name(module_instance()); }

std::wstring guid_text(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

}  // namespace com
