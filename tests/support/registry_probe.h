// Reading what registration left in the registry, and the module's ids as it writes them.
#pragma once
#include <windows.h>
#include <string>

namespace registry_probe {

// The module's class, type library and AppID, as registry key names.
inline const std::wstring hollet_clsid = L"{A0F77769-8457-4A3A-A15C-CE5A862C7675}";
inline const std::wstring hollet_libid = L"{8138352A-A77A-4C7D-A707-B9124BDA3DDD}";
inline const std::wstring hollet_appid = L"{CC8337B7-F57C-47A5-A800-E10ABC2BC779}";

inline bool key_exists(HKEY root, const std::wstring& path) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The text value name (nullptr: the default value) of key path; "<missing>" when absent.
inline std::wstring text_value(HKEY root, const std::wstring& path, const wchar_t* name = nullptr) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return data;
}

}  // namespace registry_probe
