// Registration scripts: expand and parse any text as the registrar does; a script that parses is
// written out again and must read back to the same tree.
#include <cstdint>
#include <string>

#include "com/registrar_script.h"
#include "fuzz_check.h"

namespace {

using com::script_entry;

// A quote inside the text is doubled so that it doesn't end the string: it's is written as
// 'it''s'.
std::wstring quoted(const std::wstring& text) {
    std::wstring out = L"'";
    for (wchar_t c : text) {
        if (c == L'\'') out += L'\'';
        out += c;
    }
    return out + L"'";
}

const wchar_t* root_name(com::registry_root root) {
    switch (root) {
        case com::registry_root::classes_root: return L"HKCR";
        case com::registry_root::current_user: return L"HKCU";
        case com::registry_root::local_machine: return L"HKLM";
        case com::registry_root::users: return L"HKU";
    }
    return L"?";
}

// Writes one brace-enclosed level and calls itself for nested keys, so the depth of recursion
// follows the depth of the script.
void format_body(const std::vector<script_entry>& body, std::wstring& out) {
    out += L"{\r\n";
    for (const script_entry& e : body) {
        // A named value is written without its mark. The comparison still checks marks, so the
        // round trip relies on the parser giving a value the same mark both times.
        if (e.is_value) {
            out += L"val " + quoted(e.name);
        } else {
            switch (e.mark) {
                case com::key_mark::none: break;
                case com::key_mark::no_remove: out += L"NoRemove "; break;
                case com::key_mark::force_remove: out += L"ForceRemove "; break;
                case com::key_mark::remove: out += L"Delete "; break;
            }
            out += quoted(e.name);
        }
        // The type is written bare and only the text is quoted, for named values and for a key's
        // own value alike.
        if (e.has_value) out += std::wstring(L" = ") + e.value.type + L" " + quoted(e.value.text);
        out += L"\r\n";
        // The test is has_body, not whether the body has entries, so an empty pair of braces is
        // kept and reads back as one.
        if (e.has_body) format_body(e.body, out);
    }
    out += L"}\r\n";
}

std::wstring format(const com::parsed_script& script) {
    std::wstring out;
    for (const com::script_root& root : script.roots) {
        out += root_name(root.root);
        out += L"\r\n";
        format_body(root.body, out);
    }
    return out;
}

// Entries must match in order as well as in content. The recursion ends at empty bodies, whose
// sizes agree and whose loop doesn't run.
bool same_entries(const std::vector<script_entry>& a, const std::vector<script_entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const script_entry& x = a[i];
        const script_entry& y = b[i];
        if (x.is_value != y.is_value || x.name != y.name || x.mark != y.mark || x.has_value != y.has_value ||
            x.has_body != y.has_body || !same_entries(x.body, y.body))
            return false;
        // Type and text are compared only when a value is present; by this point both sides agree
        // on whether there is one.
        if (x.has_value && (x.value.type != y.value.type || x.value.text != y.value.text)) return false;
    }
    return true;
}

bool same_script(const com::parsed_script& a, const com::parsed_script& b) {
    if (a.roots.size() != b.roots.size()) return false;
    for (std::size_t i = 0; i < a.roots.size(); ++i)
        if (a.roots[i].root != b.roots[i].root || !same_entries(a.roots[i].body, b.roots[i].body))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The scripts are ANSI text; each byte stands for one character here.
    std::wstring text(data, data + size);
    // The quotes in the paths are already doubled, because the values are inserted into the script
    // text before it is parsed.
    static const com::replacements values = {
        {L"APPID", L"{5E3B2E4A-8C1D-4F6B-9A07-3D2C1B0A9F8E}"},
        {L"MODULE", L"C:\\Program Files\\it''s\\Hollet.dll"},
        {L"Module_Raw", L"C:\\Program Files\\it''s\\Hollet.dll"},
    };
    std::wstring expanded;
    // A refused expansion, like a refused parse below, is a valid outcome for arbitrary text and
    // not a failure.
    if (!com::expand_script_replacements(text, values, expanded)) return 0;

    com::parsed_script parsed;
    if (!com::parse_registrar_script(expanded, parsed)) return 0;
    // Written from the tree, so the spacing of the input doesn't matter. This text goes straight
    // to the parser, as the replacements were made before the first parse.
    const std::wstring written = format(parsed);
    com::parsed_script again;
    FUZZ_CHECK(com::parse_registrar_script(written, again));
    FUZZ_CHECK(same_script(parsed, again));
    // The trees have just been found equal; this also requires that formatting the second one
    // yields the identical text.
    FUZZ_CHECK(format(again) == written);
    return 0;
}
