#include "registrar.h"
#include <cwctype>
#include <memory>

namespace com {
namespace {

// Token stream over an expanded script: tokens are separated by white space, as registrar
// scripts are written, so a bare {GUID} is one token; quoted tokens lose their quotes and '' becomes '.
class tokens {
public:
    explicit tokens(const std::wstring& text) : text_(text) {}

    // False at the end of the text or on an unterminated quote (then failed() is true).
    bool next(std::wstring& token, bool& quoted) {
        token.clear();
        quoted = false;
        while (pos_ < text_.size() && std::iswspace(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return false;
        if (text_[pos_] == L'\'') {
            quoted = true;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) { failed_ = true; return false; }
                wchar_t q = text_[pos_++];
                if (q == L'\'') {
                    if (pos_ < text_.size() && text_[pos_] == L'\'') { token += L'\''; ++pos_; continue; }
                    return true;
                }
                token += q;
            }
        }
        while (pos_ < text_.size() && !std::iswspace(text_[pos_])) token += text_[pos_++];
        return true;
    }

    bool peek(std::wstring& token, bool& quoted) {
        size_t saved = pos_;
        bool ok = next(token, quoted);
        pos_ = saved;
        return ok;
    }

    bool failed() const { return failed_; }

private:
    const std::wstring& text_;
    size_t pos_ = 0;
    bool failed_ = false;
};

bool same(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

HKEY root_key(const std::wstring& name) {
    if (same(name, L"HKCR") || same(name, L"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (same(name, L"HKCU") || same(name, L"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (same(name, L"HKLM") || same(name, L"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    if (same(name, L"HKU") || same(name, L"HKEY_USERS")) return HKEY_USERS;
    return nullptr;
}

class reg_key {
public:
    reg_key() = default;
    reg_key(const reg_key&) = delete;
    reg_key& operator=(const reg_key&) = delete;
    ~reg_key() { if (key_) RegCloseKey(key_); }
    HKEY get() const { return key_; }
    HKEY* put() { if (key_) RegCloseKey(key_); key_ = nullptr; return &key_; }

private:
    HKEY key_ = nullptr;
};

HRESULT from_win32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

LONG delete_tree(HKEY parent, const std::wstring& name) {
    LONG r = RegDeleteTreeW(parent, name.c_str());
    if (r == ERROR_SUCCESS) r = RegDeleteKeyW(parent, name.c_str());
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

// A value after '=': type letter, then the value token.
struct value_spec {
    wchar_t type = 0;
    std::wstring text;
};

class interpreter {
public:
    interpreter(const std::wstring& script, registrar_mode mode) : in_(script), mode_(mode) {}

    HRESULT run() {
        std::wstring tok;
        bool quoted;
        while (in_.next(tok, quoted)) {
            HKEY root = quoted ? nullptr : root_key(tok);
            if (!root || !expect(L"{")) return DISP_E_EXCEPTION;
            HRESULT hr = body(root, mode_ == registrar_mode::register_keys);
            if (FAILED(hr)) return hr;
        }
        return in_.failed() ? DISP_E_EXCEPTION : S_OK;
    }

private:
    bool expect(const wchar_t* what) {
        std::wstring tok;
        bool quoted;
        return in_.next(tok, quoted) && !quoted && tok == what;
    }

    HRESULT read_value(value_spec& v) {
        std::wstring tok;
        bool quoted;
        if (!in_.next(tok, quoted) || quoted || tok.size() != 1) return DISP_E_EXCEPTION;
        v.type = static_cast<wchar_t>(std::towlower(tok[0]));
        if (v.type != L's' && v.type != L'd') return DISP_E_EXCEPTION;
        if (!in_.next(v.text, quoted)) return DISP_E_EXCEPTION;
        return S_OK;
    }

    static LONG set_value(HKEY key, const wchar_t* name, const value_spec& v) {
        if (v.type == L'd') {
            DWORD d = wcstoul(v.text.c_str(), nullptr, 0);
            return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
        }
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                              static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
    }

    // Skips a braced block whose '{' was already read.
    HRESULT skip_block() {
        std::wstring tok;
        bool quoted;
        int depth = 1;
        while (depth > 0) {
            if (!in_.next(tok, quoted)) return DISP_E_EXCEPTION;
            if (!quoted && tok == L"{") ++depth;
            if (!quoted && tok == L"}") --depth;
        }
        return S_OK;
    }

    // The entries inside braces, up to and including the closing '}'. key is null when nothing
    // below it exists (removal of a missing key): the entries are then only parsed.
    HRESULT body(HKEY key, bool registering) {
        std::wstring tok;
        bool quoted;
        for (;;) {
            if (!in_.next(tok, quoted)) return DISP_E_EXCEPTION;
            if (!quoted && tok == L"}") return S_OK;
            if (!quoted && same(tok, L"val")) {
                std::wstring name;
                value_spec v;
                if (!in_.next(name, quoted) || !expect(L"=")) return DISP_E_EXCEPTION;
                HRESULT hr = read_value(v);
                if (FAILED(hr)) return hr;
                if (key && registering) {
                    hr = from_win32(set_value(key, name.c_str(), v));
                    if (FAILED(hr)) return hr;
                } else if (key) {
                    RegDeleteValueW(key, name.c_str());
                }
                continue;
            }
            HRESULT hr = entry(key, tok, quoted, registering);
            if (FAILED(hr)) return hr;
        }
    }

    // One key: [NoRemove|ForceRemove|Delete] name [= type value] [{ body }]
    HRESULT entry(HKEY parent, std::wstring tok, bool quoted, bool registering) {
        bool no_remove = false, force_remove = false, remove = false;
        if (!quoted && same(tok, L"NoRemove")) no_remove = true;
        else if (!quoted && same(tok, L"ForceRemove")) force_remove = true;
        else if (!quoted && same(tok, L"Delete")) remove = true;
        if (no_remove || force_remove || remove) {
            if (!in_.next(tok, quoted)) return DISP_E_EXCEPTION;
        }
        const std::wstring name = tok;
        if (name.empty()) return DISP_E_EXCEPTION;

        value_spec default_value;
        bool has_default = false;
        bool has_body = false;
        std::wstring look;
        bool look_quoted;
        if (in_.peek(look, look_quoted) && !look_quoted && look == L"=") {
            in_.next(look, look_quoted);
            HRESULT hr = read_value(default_value);
            if (FAILED(hr)) return hr;
            has_default = true;
        }
        if (in_.peek(look, look_quoted) && !look_quoted && look == L"{") {
            in_.next(look, look_quoted);
            has_body = true;
        }

        if (registering) return register_entry(parent, name, no_remove, force_remove, remove,
                                               has_default ? &default_value : nullptr, has_body);
        return remove_entry(parent, name, no_remove, force_remove, remove, has_body);
    }

    HRESULT register_entry(HKEY parent, const std::wstring& name, bool, bool force_remove, bool remove,
                           const value_spec* default_value, bool has_body) {
        if (remove) {
            HRESULT hr = from_win32(delete_tree(parent, name));
            if (FAILED(hr)) return hr;
            return has_body ? skip_block() : S_OK;
        }
        if (force_remove) {
            HRESULT hr = from_win32(delete_tree(parent, name));
            if (FAILED(hr)) return hr;
        }
        reg_key key;
        HRESULT hr = from_win32(RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                nullptr, key.put(), nullptr));
        if (FAILED(hr)) return hr;
        if (default_value) {
            hr = from_win32(set_value(key.get(), nullptr, *default_value));
            if (FAILED(hr)) return hr;
        }
        return has_body ? body(key.get(), true) : S_OK;
    }

    HRESULT remove_entry(HKEY parent, const std::wstring& name, bool no_remove, bool force_remove,
                         bool remove, bool has_body) {
        if (force_remove) {
            HRESULT hr = parent ? from_win32(delete_tree(parent, name)) : S_OK;
            if (FAILED(hr)) return hr;
            return has_body ? skip_block() : S_OK;
        }
        if (remove) return has_body ? skip_block() : S_OK;

        reg_key key;
        bool exists = parent && RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS;
        if (has_body) {
            HRESULT hr = body(exists ? key.get() : nullptr, false);
            if (FAILED(hr)) return hr;
        }
        if (!exists || no_remove) return S_OK;

        DWORD subkeys = 0;
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return S_OK;
        key.put();  // close before deleting
        if (subkeys == 0) {
            LONG r = RegDeleteKeyW(parent, name.c_str());
            if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return from_win32(r);
        }
        return S_OK;
    }

    tokens in_;
    registrar_mode mode_;
};

}  // namespace

HRESULT expand_replacements(const std::wstring& script, const replacements& values, std::wstring& out) {
    out.clear();
    out.reserve(script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != L'%') { out += script[i]; continue; }
        size_t end = script.find(L'%', i + 1);
        if (end == std::wstring::npos) return DISP_E_EXCEPTION;
        std::wstring name = script.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out += L'%';
        } else {
            bool found = false;
            for (const auto& [key, value] : values)
                if (_wcsicmp(key.c_str(), name.c_str()) == 0) { out += value; found = true; break; }
            if (!found) return DISP_E_EXCEPTION;
        }
        i = end;
    }
    return S_OK;
}

HRESULT run_registrar_script(const std::wstring& script, registrar_mode mode) {
    return interpreter(script, mode).run();
}

HRESULT run_registry_resource(HINSTANCE module, UINT id, const replacements& values, registrar_mode mode) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!found) return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (!bytes) return HRESULT_FROM_WIN32(GetLastError());

    std::wstring text;
    if (size > 0) {
        int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
        text.resize(n);
        MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), text.data(), n);
    }
    std::wstring expanded;
    HRESULT hr = expand_replacements(text, values, expanded);
    if (FAILED(hr)) return hr;
    return run_registrar_script(expanded, mode);
}

}  // namespace com
