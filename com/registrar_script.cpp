/*
 * Turns registrar script text into a tree in two steps that the caller runs in order: expansion of
 * the replacements, then parsing. The parser is a recursive descent over a token stream, in which
 * body() and entry() call each other once per level of braces. It looks at most one token ahead,
 * and the first malformed token ends the whole parse with false. Quoting matters throughout,
 * because a quoted token is never taken as a keyword, brace or equals sign.
 */
#include "registrar_script.h"
#include <cwctype>

namespace com {
namespace {

// Characters outside A to Z come back unchanged, so comparisons do not depend on the locale.
wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool same(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    // Both strings must end together: "val" against "value" leaves the loop at i = 3 with 'u'
    // still to come, and is no match.
    return i == a.size() && !b[i];
}

bool same(const std::wstring& a, const std::wstring& b) { return a.size() == b.size() && same(a, b.c_str()); }

// Token stream over an expanded script: tokens are separated by white space, as registrar
// scripts are written, so a bare {GUID} is one token; quoted tokens lose their quotes and '' becomes '.
class tokens {
public:
    // Only a reference is kept, so the text must outlive the stream.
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
                if (pos_ >= text_.size()) {
                    failed_ = true;
                    return false;
                }
                wchar_t q = text_[pos_++];
                if (q == L'\'') {
                    // A doubled quote is content and a single one ends the token: 'a''b' gives
                    // a'b, while '' alone gives an empty token that still counts as quoted.
                    if (pos_ < text_.size() && text_[pos_] == L'\'') {
                        token += L'\'';
                        ++pos_;
                        continue;
                    }
                    return true;
                }
                token += q;
            }
        }
        while (pos_ < text_.size() && !std::iswspace(text_[pos_])) token += text_[pos_++];
        // An unquoted token ends only at white space, so "X{" is a single token and a brace needs
        // space around it to be seen as one.
        return true;
    }

    // Only the position is restored. An unterminated quote met here leaves failed() set, and the
    // next read would stop at the same quote.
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

bool root_of(const std::wstring& name, registry_root& root) {
    if (same(name, L"HKCR") || same(name, L"HKEY_CLASSES_ROOT"))
        root = registry_root::classes_root;
    else if (same(name, L"HKCU") || same(name, L"HKEY_CURRENT_USER"))
        root = registry_root::current_user;
    else if (same(name, L"HKLM") || same(name, L"HKEY_LOCAL_MACHINE"))
        root = registry_root::local_machine;
    else if (same(name, L"HKU") || same(name, L"HKEY_USERS"))
        root = registry_root::users;
    else
        return false;
    return true;
}

class parser {
public:
    explicit parser(const std::wstring& script) : in_(script) {}

    bool run(parsed_script& out) {
        std::wstring tok;
        bool quoted;
        while (in_.next(tok, quoted)) {
            script_root root;
            if (quoted || !root_of(tok, root.root) || !expect(L"{")) return false;
            if (!body(root.body)) return false;
            out.roots.push_back(std::move(root));
        }
        // next() also returns false at the plain end of the text, so failed() tells a finished
        // script from one cut off inside a quote.
        return !in_.failed();
    }

private:
    bool expect(const wchar_t* what) {
        std::wstring tok;
        bool quoted;
        return in_.next(tok, quoted) && !quoted && tok == what;
    }

    bool read_value(script_value& v) {
        std::wstring tok;
        bool quoted;
        if (!in_.next(tok, quoted) || quoted || tok.size() != 1) return false;
        v.type = ascii_lower(tok[0]);
        if (v.type != L's' && v.type != L'd') return false;
        // The text may be quoted or bare, and is not checked here to be a number for type 'd'.
        return in_.next(v.text, quoted);
    }

    // The entries inside braces, up to and including the closing '}'.
    bool body(std::vector<script_entry>& entries) {
        std::wstring tok;
        bool quoted;
        for (;;) {
            // Running out of text inside braces is an error, unlike at the top level.
            if (!in_.next(tok, quoted)) return false;
            if (!quoted && tok == L"}") return true;
            script_entry e;
            if (!quoted && same(tok, L"val")) {
                e.is_value = true;
                e.has_value = true;
                // The name may be empty when written as '', which addresses the key's default
                // value in the registry calls.
                if (!in_.next(e.name, quoted) || !expect(L"=") || !read_value(e.value)) return false;
            } else if (!entry(e, tok, quoted)) {
                return false;
            }
            entries.push_back(std::move(e));
        }
    }

    // One key: [NoRemove|ForceRemove|Delete] name [= type value] [{ body }]
    bool entry(script_entry& e, std::wstring tok, bool quoted) {
        if (!quoted && same(tok, L"NoRemove"))
            e.mark = key_mark::no_remove;
        else if (!quoted && same(tok, L"ForceRemove"))
            e.mark = key_mark::force_remove;
        else if (!quoted && same(tok, L"Delete"))
            e.mark = key_mark::remove;
        // After a mark the next token is the name, whatever it spells. A key that is itself called
        // Delete has to be quoted or follow a mark.
        if (e.mark != key_mark::none && !in_.next(tok, quoted)) return false;
        e.name = std::move(tok);
        // Registry calls can take an empty subkey name to mean the parent key itself, so a key
        // must have a name.
        if (e.name.empty()) return false;

        std::wstring look;
        bool look_quoted;
        // Value and body are both optional, so the token is only peeked at: if it is neither "="
        // nor "{", it belongs to the next entry or closes the enclosing body.
        if (in_.peek(look, look_quoted) && !look_quoted && look == L"=") {
            in_.next(look, look_quoted);
            if (!read_value(e.value)) return false;
            e.has_value = true;
        }
        if (in_.peek(look, look_quoted) && !look_quoted && look == L"{") {
            in_.next(look, look_quoted);
            e.has_body = true;
            if (!body(e.body)) return false;
        }
        return true;
    }

    tokens in_;
};

}  // namespace

bool expand_script_replacements(const std::wstring& script, const replacements& values, std::wstring& out) {
    out.clear();
    out.reserve(script.size());
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != L'%') {
            out += script[i];
            continue;
        }
        size_t end = script.find(L'%', i + 1);
        if (end == std::wstring::npos) return false;
        std::wstring name = script.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out += L'%';
        } else {
            bool found = false;
            // The first matching pair wins, so a later duplicate of a name has no effect. The
            // value is appended as it is, and a % inside it is not expanded again.
            for (const auto& [key, value] : values)
                if (same(key, name)) {
                    out += value;
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        // Continues after the closing %: in "a%X%b", i is 1 and end is 3, so the loop resumes at
        // index 4 with "b".
        i = end;
    }
    return true;
}

bool parse_registrar_script(const std::wstring& script, parsed_script& out) {
    out.roots.clear();
    return parser(script).run(out);
}

}  // namespace com
