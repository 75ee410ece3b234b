#include "registration_nsis.h"

namespace registration {
namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

const char* root_name(com::registry_root root) {
    switch (root) {
        case com::registry_root::classes_root: return "HKCR";
        case com::registry_root::current_user: return "HKCU";
        case com::registry_root::local_machine: return "HKLM";
        case com::registry_root::users: return "HKU";
    }
    return "";
}

const char* macro_of(action what) {
    switch (what) {
        case action::create_key: return "reg_create_key";
        case action::set_string: return "reg_set_string";
        case action::set_number: return "reg_set_number";
        case action::clear_key: return "reg_clear_key";
        case action::remove_tree: return "reg_remove_tree";
        case action::remove_value: return "reg_remove_value";
        case action::remove_key_without_subkeys: return "reg_remove_key_without_subkeys";
        case action::remove_type_library_version: return "reg_remove_type_library_version";
    }
    return "";
}

class writer {
public:
    writer(std::string& out, std::wstring& error) : out_(out), error_(error) {}

    // VIEW ROOT "PATH"
    bool key(const registration::key& k) {
        out_ += k.in == view::native64 ? " native64 " : " own ";
        out_ += root_name(k.root);
        return text(k.path);
    }

    bool text(const std::wstring& t) {
        std::string quoted;
        if (!nsis_string(t, quoted)) {
            error_ = L"setup's NSIS cannot hold the registry text \"" + t + L"\"";
            return false;
        }
        out_ += ' ';
        out_ += quoted;
        return true;
    }

    bool step(const registration::step& s) {
        out_ += "  !insertmacro ";
        out_ += macro_of(s.what);
        if (!key(s.where)) return false;
        switch (s.what) {
            case action::set_string:
                if (!text(s.name) || !text(s.text)) return false;
                break;
            case action::set_number:
                if (!text(s.name)) return false;
                out_ += ' ' + std::to_string(s.number);
                break;
            case action::remove_value:
                if (!text(s.name)) return false;
                break;
            case action::remove_type_library_version:
                if (!text(s.text)) return false;
                break;
            default: break;
        }
        out_ += '\n';
        return true;
    }

    bool macro(const char* name, const std::vector<registration::step>& steps) {
        out_ += "!macro ";
        out_ += name;
        out_ += '\n';
        for (const registration::step& s : steps)
            if (!step(s)) return false;
        out_ += "!macroend\n\n";
        return true;
    }

private:
    std::string& out_;
    std::wstring& error_;
};

}  // namespace

bool nsis_string(const std::wstring& text, std::string& out) {
    out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
            case L'$': out += "$$"; continue;
            case L'"': out += "$\\\""; continue;
            case L'\r': out += "$\\r"; continue;
            case L'\n': out += "$\\n"; continue;
            case L'\t': out += "$\\t"; continue;
            case module_marker:
            case module_folder_marker:
                out += c == module_marker ? "$registration_module" : "$registration_folder";
                continue;
        }
        if (c < 0x20 || c == 0x7f) return false;
        char32_t code = c;
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] <= 0xdfff) {
            code = 0x10000 + ((static_cast<char32_t>(c) - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            return false;
        }
        append_utf8(out, code);
    }
    out += '"';
    return true;
}

bool nsis_header(const steps& steps, std::string& out, std::wstring& error) {
    out =
        "; Generated at build time by registration_nsh (scripts/installer) from the module's registrar\n"
        "; scripts and type library: the registry steps of its DllRegisterServer and\n"
        "; DllUnregisterServer, for registry.nsh to run. $registration_module stands for the module's\n"
        "; path, $registration_folder for its folder with a closing backslash.\n\n";
    writer w(out, error);
    if (!w.macro("registration_write", steps.write) || !w.macro("registration_remove", steps.remove))
        return false;
    out += "!macro registration_saved each\n";
    for (size_t i = 0; i < steps.saved.size(); ++i) {
        out += "  !insertmacro ${each} " + std::to_string(i + 1);
        if (!w.key(steps.saved[i])) return false;
        out += '\n';
    }
    out += "!macroend\n";
    return true;
}

}  // namespace registration
