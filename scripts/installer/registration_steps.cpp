/*
 * Turns a parsed registrar script, or the description of a type library, into ordered lists of
 * registry steps, and only appends to the caller's steps. For a script, write_script first walks
 * every root to collect the keys to save, or to refuse the script, and then walks again to append
 * the write steps; remove_script makes one removal walk. For a type library, the write and remove
 * functions build the same key paths from shared helpers, so the two must change together. Steps
 * are carried out in list order: parents are created before children and removed after them.
 */
#include "registration_steps.h"
#include <cwchar>

namespace registration {
namespace {

using entries = std::vector<com::script_entry>;
using com::key_mark;

// An empty parent stands for the root itself, so a first-level key gets no leading backslash: ""
// and "CLSID" give "CLSID", while "CLSID" and "X" give "CLSID\X".
std::wstring below(const std::wstring& parent, const std::wstring& name) {
    return parent.empty() ? name : parent + L"\\" + name;
}

std::wstring root_name(com::registry_root root) {
    switch (root) {
        case com::registry_root::classes_root: return L"HKCR";
        case com::registry_root::current_user: return L"HKCU";
        case com::registry_root::local_machine: return L"HKLM";
        case com::registry_root::users: return L"HKU";
    }
    return {};
}

// Lower-case digits without prefix or leading zeros: 0x409 gives "409" and 10 gives "a".
std::wstring hex(unsigned long n) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%lx", n);
    return text;
}

std::wstring decimal(unsigned long n) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%lu", n);
    return text;
}

// The number stays 0 here; value_step fills it in for set_number.
step make(action what, const key& where, const std::wstring& name = {}, const std::wstring& text = {}) {
    step s;
    s.what = what;
    s.where = where;
    s.name = name;
    s.text = text;
    return s;
}

// A script value as the registrar writes it: 'd' as a REG_DWORD read as C reads an unsigned long.
step value_step(const key& where, const std::wstring& name, const com::script_value& value) {
    if (value.type != L'd') return make(action::set_string, where, name, value.text);
    step s = make(action::set_number, where, name);
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text that
    // does not start with a number gives 0.
    s.number = std::wcstoul(value.text.c_str(), nullptr, 0);
    return s;
}

// The view is part of the comparison, so one path in both views makes two entries.
void save(steps& out, const key& k) {
    for (const key& seen : out.saved)
        if (seen.root == k.root && seen.in == k.in && seen.path == k.path) return;
    out.saved.push_back(k);
}

// One root of a script, walked as com/registrar.cpp walks it.
class script_walk {
public:
    script_walk(com::registry_root root, steps& out) : root_(root), out_(out) {}

    // register_body and register_entry.
    void write(const std::wstring& path, const entries& body) {
        for (const com::script_entry& e : body) {
            // A value entry belongs to the key at path, not to a key of its own name.
            if (e.is_value) {
                out_.write.push_back(value_step(at(path), e.name, e.value));
                continue;
            }
            const std::wstring key = below(path, e.name);
            // Both marks clear the old subtree first. ForceRemove then goes on to create the key
            // afresh, while Delete ends with the next line.
            if (e.mark == key_mark::remove || e.mark == key_mark::force_remove)
                out_.write.push_back(make(action::clear_key, at(key)));
            if (e.mark == key_mark::remove) continue;
            out_.write.push_back(make(action::create_key, at(key)));
            // The empty name means the default value of the key just created.
            if (e.has_value) out_.write.push_back(value_step(at(key), {}, e.value));
            // Comes after the key's own steps, so that a parent stands before anything is written
            // below it.
            if (e.has_body) write(key, e.body);
        }
    }

    // remove_body and remove_entry.
    void remove(const std::wstring& path, const entries& body) {
        for (const com::script_entry& e : body) {
            if (e.is_value) {
                out_.remove.push_back(make(action::remove_value, at(path), e.name));
                continue;
            }
            const std::wstring key = below(path, e.name);
            // The whole tree goes in one step, so the body needs no walk.
            if (e.mark == key_mark::force_remove) {
                out_.remove.push_back(make(action::remove_tree, at(key)));
                continue;
            }
            // The write walk only clears such a key and never creates it, so removal has nothing
            // to undo.
            if (e.mark == key_mark::remove) continue;
            // Children go first, because the parent's step works only once no subkeys are left. A
            // NoRemove key is walked too, although it stays itself: for NoRemove CLSID holding
            // {X}, only CLSID\{X} gets a removal step.
            if (e.has_body) remove(key, e.body);
            if (e.mark != key_mark::no_remove)
                out_.remove.push_back(make(action::remove_key_without_subkeys, at(key)));
        }
    }

    // The module's own keys: those below the root and below NoRemove keys that are not NoRemove
    // themselves. A value of a NoRemove key, or of the root, belongs to a key shared with others.
    bool find_saved(const std::wstring& path, const entries& body, std::wstring& error) {
        for (const com::script_entry& e : body) {
            const std::wstring key = below(path, e.name);
            // The walk descends only through NoRemove keys, so a value met here sits in the root
            // or in a shared key. A NoRemove key's own default value is the second case.
            if (e.is_value || (e.mark == key_mark::no_remove && e.has_value)) {
                error = root_name(root_) + L"\\" +
                        (e.is_value ? path + L": the value " + e.name : key + L": its value") +
                        L", in a key registration shares with others, is one setup could not put back";
                return false;
            }
            // Saving a key covers its whole subtree, so the walk stops there. Keys marked Delete
            // are saved too, since writing clears them.
            if (e.mark != key_mark::no_remove)
                save(out_, at(key));
            else if (e.has_body && !find_saved(key, e.body, error))
                return false;
        }
        return true;
    }

private:
    key at(const std::wstring& path) const { return {root_, view::own, path}; }

    com::registry_root root_;
    steps& out_;
};

// Null for other kinds: write_type_library then refuses the library, and remove_type_library
// leaves out the platform key.
const wchar_t* platform_name(int syskind) {
    switch (syskind) {
        case 0: return L"win16";
        case 1: return L"win32";
        case 3: return L"win64";
    }
    return nullptr;
}

// The types RegisterTypeLib registers under Interface: every dispatch interface (a dual one too)
// and every interface flagged oleautomation.
bool registered(const type_library::type& t) {
    using kind = type_library::type::kind;
    return t.is == kind::dispatch || (t.is == kind::vtable_interface && t.oleautomation);
}

const view both_views[] = {view::own, view::native64};

key classes(const std::wstring& path, view in = view::own) {
    return {com::registry_root::classes_root, in, path};
}

std::wstring library_key(const type_library& library) { return L"TypeLib\\" + library.libid; }
std::wstring version_text(const type_library& library) {
    // Both parts are hexadecimal, so version 1.10 becomes "1.a".
    return hex(library.major) + L"." + hex(library.minor);
}
std::wstring version_key(const type_library& library) {
    return library_key(library) + L"\\" + version_text(library);
}

}  // namespace

bool write_script(const com::parsed_script& script, steps& out, std::wstring& error) {
    // Every root must pass before the first write step is added. A refusal thus leaves out.write
    // as it was, though out.saved may already have grown.
    for (const com::script_root& root : script.roots)
        if (!script_walk(root.root, out).find_saved({}, root.body, error)) return false;
    for (const com::script_root& root : script.roots) script_walk(root.root, out).write({}, root.body);
    return true;
}

void remove_script(const com::parsed_script& script, steps& out) {
    for (const com::script_root& root : script.roots) script_walk(root.root, out).remove({}, root.body);
}

bool write_type_library(const type_library& library, steps& out, std::wstring& error) {
    const wchar_t* platform = platform_name(library.syskind);
    // Checked before anything is appended, so a failure leaves out unchanged.
    if (!platform) {
        error = L"the type library's system kind " + decimal(library.syskind) + L" has no registry name";
        return false;
    }
    auto& w = out.write;
    auto set = [&](const key& k, const std::wstring& name, const std::wstring& text) {
        w.push_back(make(action::set_string, k, name, text));
    };
    const key version = classes(version_key(library));
    w.push_back(make(action::create_key, version));
    if (!library.shown_name.empty()) set(version, {}, library.shown_name);
    // With lcid 0x409 and syskind 1 the first key is "409\win32", and creating it creates "409" as
    // well. Flags are written in decimal, unlike the version and the locale. The marker characters
    // stand for paths known only at setup.
    for (const auto& [sub, text] :
         {std::pair{hex(library.lcid) + L"\\" + platform, std::wstring(1, module_marker)},
          std::pair{std::wstring(L"FLAGS"), decimal(library.flags)},
          std::pair{std::wstring(L"HELPDIR"), std::wstring(1, module_folder_marker)}}) {
        const key k = classes(version.path + L"\\" + sub);
        w.push_back(make(action::create_key, k));
        set(k, {}, text);
    }
    // Saves the library's key rather than the version's, since creating the version may create the
    // library's key too.
    save(out, classes(library_key(library)));

    for (const type_library::type& t : library.types) {
        if (!registered(t)) continue;
        // The universal marshaler for a dual or vtable interface, the dispatch one's otherwise.
        const std::wstring proxy = t.is == type_library::type::kind::vtable_interface || t.dual
                                       ? L"{00020424-0000-0000-C000-000000000046}"
                                       : L"{00020420-0000-0000-C000-000000000046}";
        // Interfaces are written in both views, whereas the library's own keys above go to setup's
        // view only.
        for (view in : both_views) {
            const key k = classes(L"Interface\\" + t.guid, in);
            w.push_back(make(action::create_key, k));
            if (!t.name.empty()) set(k, {}, t.name);
            for (const wchar_t* sub : {L"ProxyStubClsid", L"ProxyStubClsid32"}) {
                const key proxy_key = classes(k.path + L"\\" + sub, in);
                w.push_back(make(action::create_key, proxy_key));
                set(proxy_key, {}, proxy);
            }
            const key typelib = classes(k.path + L"\\TypeLib", in);
            w.push_back(make(action::create_key, typelib));
            set(typelib, {}, library.libid);
            set(typelib, L"Version", version_text(library));
            save(out, k);
        }
    }
    return true;
}

void remove_type_library(const type_library& library, steps& out) {
    auto& r = out.remove;
    for (const type_library::type& t : library.types) {
        if (!registered(t)) continue;
        for (view in : both_views) {
            const std::wstring k = L"Interface\\" + t.guid;
            // The subkeys go before the interface's key, which stays if it still has some other
            // subkey.
            for (const wchar_t* sub : {L"ProxyStubClsid", L"ProxyStubClsid32", L"TypeLib"})
                r.push_back(make(action::remove_key_without_subkeys, classes(k + L"\\" + sub, in)));
            r.push_back(make(action::remove_key_without_subkeys, classes(k, in)));
        }
    }
    const std::wstring locale = version_key(library) + L"\\" + hex(library.lcid);
    if (const wchar_t* platform = platform_name(library.syskind))
        r.push_back(make(action::remove_key_without_subkeys, classes(locale + L"\\" + platform)));
    // The locale's key stays while another platform is registered under it.
    r.push_back(make(action::remove_key_without_subkeys, classes(locale)));
    // Must come last: the version counts as empty only after the locale's key is gone. The text
    // field carries the library key's path here, not a value.
    r.push_back(
        make(action::remove_type_library_version, classes(version_key(library)), {}, library_key(library)));
}

}  // namespace registration
