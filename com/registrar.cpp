/*
 * Applies a registrar script to the registry or takes its keys out again. Resource text becomes
 * UTF-16, has its replacements put in and is parsed into a tree, which is then walked recursively,
 * by one pair of functions for registering and another for removal. Each level passes its open key
 * down as the parent of the next. A failure ends the walk and leaves earlier changes in place,
 * since nothing is rolled back.
 */
#include "registrar.h"
#include "hresult_guard.h"
#include "unique_handle.h"

namespace com {
namespace {

// These are predefined handles, so callers use them without opening or closing them.
HKEY root_key(registry_root root) {
    switch (root) {
        case registry_root::classes_root: return HKEY_CLASSES_ROOT;
        case registry_root::current_user: return HKEY_CURRENT_USER;
        case registry_root::local_machine: return HKEY_LOCAL_MACHINE;
        case registry_root::users: return HKEY_USERS;
    }
    return nullptr;
}

// A missing key counts as success, so ForceRemove and Delete also pass on a machine that never had
// the key, or when the first call has already taken the key itself.
LONG delete_tree(HKEY parent, const std::wstring& name) {
    LONG r = RegDeleteTreeW(parent, name.c_str());
    if (r == ERROR_SUCCESS) r = RegDeleteKeyW(parent, name.c_str());
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LONG set_value(HKEY key, const wchar_t* name, const script_value& v) {
    if (v.type == L'd') {
        // Base 0 lets the prefix pick the radix: 16 and 0x10 both give sixteen, 010 gives eight.
        DWORD d = wcstoul(v.text.c_str(), nullptr, 0);
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    }
    // The byte count includes the terminator that REG_SZ data carries: "abc" is written as 8
    // bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                          static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
}

using entries = std::vector<script_entry>;

HRESULT register_body(HKEY key, const entries& body);

HRESULT register_entry(HKEY parent, const script_entry& e) {
    if (e.mark == key_mark::remove) return hresult_from_win32(delete_tree(parent, e.name));
    // Clearing the old key first keeps values and subkeys of an earlier registration from
    // surviving under the new one.
    if (e.mark == key_mark::force_remove) RETURN_IF_FAILED(hresult_from_win32(delete_tree(parent, e.name)));
    unique_hkey key;
    RETURN_IF_FAILED(hresult_from_win32(
        RegCreateKeyExW(parent, e.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr)));
    // A null value name sets the key's default value.
    if (e.has_value) RETURN_IF_FAILED(hresult_from_win32(set_value(key.get(), nullptr, e.value)));
    return e.has_body ? register_body(key.get(), e.body) : S_OK;
}

HRESULT register_body(HKEY key, const entries& body) {
    for (const script_entry& e : body) {
        RETURN_IF_FAILED(e.is_value ? hresult_from_win32(set_value(key, e.name.c_str(), e.value))
                                    : register_entry(key, e));
    }
    return S_OK;
}

// key is null when nothing below it exists (removal of a missing key): nothing is then touched.
HRESULT remove_body(HKEY key, const entries& body);

HRESULT remove_entry(HKEY parent, const script_entry& e) {
    // The whole subtree goes, whatever the script lists beneath it, so the body is not visited.
    if (e.mark == key_mark::force_remove)
        return parent ? hresult_from_win32(delete_tree(parent, e.name)) : S_OK;
    // Delete acts only when registering, so removal has nothing to undo.
    if (e.mark == key_mark::remove) return S_OK;

    unique_hkey key;
    bool exists =
        parent && RegOpenKeyExW(parent, e.name.c_str(), 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS;
    // Children go first, so a key whose only subkeys came from the script has none left when they
    // are counted below.
    if (e.has_body) RETURN_IF_FAILED(remove_body(exists ? key.get() : nullptr, e.body));
    if (!exists || e.mark == key_mark::no_remove) return S_OK;

    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return S_OK;
    key.reset();  // close before deleting
    // Only subkeys keep a key alive: one with values left is still deleted, one with subkeys the
    // script did not remove stays.
    if (subkeys == 0) {
        LONG r = RegDeleteKeyW(parent, e.name.c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return hresult_from_win32(r);
    }
    return S_OK;
}

HRESULT remove_body(HKEY key, const entries& body) {
    for (const script_entry& e : body) {
        if (e.is_value) {
            if (key) RegDeleteValueW(key, e.name.c_str());
            continue;
        }
        RETURN_IF_FAILED(remove_entry(key, e));
    }
    return S_OK;
}

}  // namespace

HRESULT expand_replacements(const std::wstring& script, const replacements& values, std::wstring& out) {
    return expand_script_replacements(script, values, out) ? S_OK : DISP_E_EXCEPTION;
}

// The whole script is read before anything is written, so a malformed one changes nothing.
HRESULT run_registrar_script(const std::wstring& script, registrar_mode mode) {
    parsed_script parsed;
    if (!parse_registrar_script(script, parsed)) return DISP_E_EXCEPTION;
    for (const script_root& root : parsed.roots) {
        HKEY key = root_key(root.root);
        RETURN_IF_FAILED(mode == registrar_mode::register_keys ? register_body(key, root.body)
                                                               : remove_body(key, root.body));
    }
    return S_OK;
}

HRESULT run_registry_resource(HINSTANCE module, UINT id, const replacements& values, registrar_mode mode) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!found) return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!bytes) return HRESULT_FROM_WIN32(GetLastError());

    std::wstring text;
    // The conversion call rejects a zero length, so empty text skips it. Given an explicit length,
    // it counts no terminator, and n is exactly the text's length.
    if (size > 0) {
        int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
        text.resize(n);
        MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), text.data(), n);
    }
    std::wstring expanded;
    RETURN_IF_FAILED(expand_replacements(text, values, expanded));
    return run_registrar_script(expanded, mode);
}

}  // namespace com
