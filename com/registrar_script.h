// Registrar scripts as text: the %NAME% replacements and the parse into a tree of keys and
// values. Nothing here touches the registry (registrar.h applies a parsed script), so the parser
// builds and is checked on any platform.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace com {

using replacements = std::vector<std::pair<std::wstring, std::wstring>>;

// Replaces every %NAME% in script with its value (names compare without regard to ASCII case);
// %% stands for one %. False for an unknown name or a % without its closing %.
bool expand_script_replacements(const std::wstring& script, const replacements& values, std::wstring& out);

enum class registry_root { classes_root, current_user, local_machine, users };

// A value after '=': 's' (a string) or 'd' (a number, read as C reads an unsigned long).
struct script_value {
    wchar_t type = L's';
    std::wstring text;
};

enum class key_mark { none, no_remove, force_remove, remove };

// One entry of a braced body: a named value (`val N = s '...'`) or a key
// (`[NoRemove|ForceRemove|Delete] name [= type value] [{ body }]`), in the order written.
struct script_entry {
    bool is_value = false;
    std::wstring name;
    key_mark mark = key_mark::none;  // keys only
    bool has_value = false;          // a named value always has one; a key when "= ..." follows it
    script_value value;
    bool has_body = false;  // keys only
    std::vector<script_entry> body;
};

struct script_root {
    registry_root root = registry_root::classes_root;
    std::vector<script_entry> body;
};

struct parsed_script {
    std::vector<script_root> roots;
};

// Parses an expanded script. Tokens are separated by white space; a quoted token loses its
// quotes and '' inside it stands for one '. False on any malformed text (out is then unusable).
bool parse_registrar_script(const std::wstring& script, parsed_script& out);

}  // namespace com
