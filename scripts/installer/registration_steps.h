// The module's registration as a list of registry steps, for a setup program that must write and
// remove it without loading the module: what DllRegisterServer writes (the registrar scripts, as
// com/registrar.cpp runs them, then the type library, as RegisterTypeLib registers it) and what
// DllUnregisterServer removes (as the registrar and UnRegisterTypeLib remove it). Nothing here
// touches the registry; registration_nsh.cpp reads the module and writes the steps out for NSIS.
#pragma once
#include <string>
#include <vector>
#include "com/registrar_script.h"

namespace registration {

// The module's path and its folder (with a closing backslash) as they stand in the text of a step:
// setup puts in the folder it installs into.
constexpr wchar_t module_marker = L'\uE000';
constexpr wchar_t module_folder_marker = L'\uE001';

// The registry view a step works in: setup's own (that of a 32-bit process), or, on 64-bit
// Windows only, the 64-bit view, where RegisterTypeLib in a 32-bit process registers the library's
// interfaces as well.
enum class view { own, native64 };

struct key {
    com::registry_root root = com::registry_root::classes_root;
    view in = view::own;
    std::wstring path;  // below the root
};

enum class action {
    // Writing; the first that fails stops the registration.
    create_key,  // the key and the keys on its path, its values left as they are
    set_string,  // the value name ("": the default value) = text, REG_SZ
    set_number,  // the value name = number, REG_DWORD
    clear_key,   // the key with its whole subtree (ForceRemove and Delete), if it is there
    // Removal; each does what it can.
    remove_tree,
    remove_value,
    remove_key_without_subkeys,  // only when it has no subkeys (its values do not keep it)
    // A type library version's key (path): when nothing but FLAGS and HELPDIR is left in it, those
    // two, the key and the library's key (text: its path) when that has no other version.
    remove_type_library_version,
};

struct step {
    action what = action::create_key;
    key where;
    std::wstring name;  // of a value
    std::wstring text;  // of a string; the library's key for remove_type_library_version
    unsigned long number = 0;
};

struct steps {
    std::vector<step> write;   // in DllRegisterServer's order
    std::vector<step> remove;  // in DllUnregisterServer's order
    // Every key whose subtree writing may change, each once: what setup saves before it writes
    // and puts back when writing fails. The keys a NoRemove mark shares with others are not among
    // them, only the keys of the module's own below them.
    std::vector<key> saved;
};

// Appends what running script registers. False, with why in error, for what setup could not put
// back as it was: a value set on a key that is not the module's own (in a root or in a NoRemove
// key).
bool write_script(const com::parsed_script& script, steps& out, std::wstring& error);

// Appends what running script in removal mode removes.
void remove_script(const com::parsed_script& script, steps& out);

// What RegisterTypeLib reads of a type library.
struct type_library {
    std::wstring libid;  // in braces
    unsigned major = 0, minor = 0;
    unsigned long lcid = 0;
    int syskind = 1;  // SYSKIND: SYS_WIN16 0, SYS_WIN32 1, SYS_WIN64 3
    unsigned flags = 0;
    std::wstring shown_name;  // its help string, or else its name; empty: neither
    struct type {
        enum class kind { vtable_interface, dispatch, other };  // TKIND_INTERFACE, TKIND_DISPATCH, ...
        kind is = kind::other;
        bool oleautomation = false, dual = false;  // TYPEFLAG_FOLEAUTOMATION, TYPEFLAG_FDUAL
        std::wstring guid;                         // in braces
        std::wstring name;
    };
    std::vector<type> types;
};

// Appends what RegisterTypeLib(library, module, its folder) writes, and what UnRegisterTypeLib
// removes. False, with error, for a system kind that has no registry name.
bool write_type_library(const type_library& library, steps& out, std::wstring& error);
void remove_type_library(const type_library& library, steps& out);

}  // namespace registration
