// The setup program's registry steps of a registrar script (scripts/installer/registration_steps.h)
// against the registrar itself (com/registrar.cpp): for each script of a table, over the same keys
// of others, the steps write and then remove just what the registrar writes and removes, and
// putting back the keys they name as saved undoes all their writing. The steps run as registry.nsh
// runs them in setup. HKEY_CLASSES_ROOT is redirected to a scratch key of this process. Then the
// NSIS strings the steps are written out in.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "com/registrar.h"
#include "registration_nsis.h"
#include "registration_steps.h"

namespace {

using registration::action;

// A step's key path with the module's marker as setup fills it in.
const std::wstring module_path = L"C:\\Velquin o'host\\Hollet.dll";

std::wstring filled(std::wstring text) {
    std::wstring out;
    for (wchar_t c : text) out += c == registration::module_marker ? module_path : std::wstring(1, c);
    return out;
}

LONG delete_tree(HKEY root, const std::wstring& path) {
    HKEY key;
    LONG r = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (r == ERROR_SUCCESS) {
        r = RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        if (r == ERROR_SUCCESS) r = RegDeleteKeyW(root, path.c_str());
    }
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LONG set_value(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
               DWORD size) {
    HKEY key;
    LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, type, static_cast<const BYTE*>(data),
                       size);
    RegCloseKey(key);
    return r;
}

// One step as registry.nsh takes it (every key of the table is HKEY_CLASSES_ROOT's, in setup's own
// view). False when a writing step fails.
bool run(const registration::step& s) {
    const std::wstring path = filled(s.where.path), text = filled(s.text);
    HKEY key;
    switch (s.what) {
        case action::create_key:
            if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return false;
            RegCloseKey(key);
            return true;
        case action::set_string:
            return set_value(HKEY_CLASSES_ROOT, path, s.name, REG_SZ, text.c_str(),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        case action::set_number: {
            const DWORD number = s.number;
            return set_value(HKEY_CLASSES_ROOT, path, s.name, REG_DWORD, &number, sizeof number) ==
                   ERROR_SUCCESS;
        }
        case action::clear_key: return delete_tree(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS;
        case action::remove_tree: delete_tree(HKEY_CLASSES_ROOT, path); return true;
        case action::remove_value:
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, s.name.c_str());
                RegCloseKey(key);
            }
            return true;
        case action::remove_key_without_subkeys:
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                DWORD subkeys = 1;
                RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
                RegCloseKey(key);
                if (subkeys == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
            }
            return true;
        case action::remove_type_library_version: return true;  // no script has one
    }
    return false;
}

void run_writing(const std::vector<registration::step>& steps) {
    for (const registration::step& s : steps)
        if (!run(s)) return;
}

void run_removal(const std::vector<registration::step>& steps) {
    for (const registration::step& s : steps) run(s);
}

// Everything below key: each key's path, then its values sorted by name, the keys in sorted order.
void dump(HKEY key, const std::wstring& path, std::wstring& out) {
    out += L"[" + path + L"]\n";
    std::vector<std::wstring> values, subkeys;
    wchar_t name[256];
    BYTE data[2048];
    for (DWORD i = 0;; ++i) {
        DWORD name_size = 256, data_size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
        std::wstring line = std::wstring(name_size ? name : L"@") + L"=" + std::to_wstring(type) + L":";
        if (type == REG_SZ)
            line += reinterpret_cast<const wchar_t*>(data);
        else if (type == REG_DWORD)
            line += std::to_wstring(*reinterpret_cast<const DWORD*>(data));
        values.push_back(line);
    }
    for (DWORD i = 0;; ++i) {
        DWORD name_size = 256;
        if (RegEnumKeyExW(key, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.push_back(name);
    }
    std::sort(values.begin(), values.end());
    std::sort(subkeys.begin(), subkeys.end());
    for (const std::wstring& v : values) out += L"  " + v + L"\n";
    for (const std::wstring& sub : subkeys) {
        HKEY child;
        if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        dump(child, path.empty() ? sub : path + L"\\" + sub, out);
        RegCloseKey(child);
    }
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct scripted {
    const char* what;                     // the case's name
    const wchar_t* script;                // %MODULE% is the module's path, quotes doubled
    std::vector<const wchar_t*> planted;  // keys, or "KEY|NAME" for a value of a key, before either runs
};

const scripted table[] = {
    {"the module's AppID keys",
     L"HKCR { NoRemove AppID { '{CC8337B7-F57C-47A5-A800-E10ABC2BC779}' = s 'Hollet' 'Hollet.DLL' "
     L"{ val AppID = s '{CC8337B7-F57C-47A5-A800-E10ABC2BC779}' } } }",
     {L"AppID\\Hollet.DLL\\Other", L"AppID\\{CC8337B7-F57C-47A5-A800-E10ABC2BC779}|Extra", L"AppID\\Else"}},
    {"a class, its ProgIDs and a key forced out",
     L"HKCR { P.1 = s 'MainObj Class' { CLSID = s '{C}' } P = s 'MainObj Class' { CLSID = s '{C}' "
     L"CurVer = s 'P.1' } NoRemove CLSID { ForceRemove {C} = s 'MainObj Class' { ProgID = s 'P.1' "
     L"ForceRemove 'Programmable' InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' } "
     L"val AppID = s '{X}' } } }",
     {L"CLSID\\{C}\\Stale", L"CLSID\\{C}\\InprocServer32|Extra", L"P\\Other", L"P.1|Extra", L"CLSID\\{D}"}},
    {"Delete marks, numbers and NoRemove in NoRemove",
     L"HKCR { Delete Old NoRemove Shared { NoRemove Inner { K = s 'v' { val N = d '0x10' val M = d '12' } } "
     L"Delete Gone } NoRemove Lonely { Mine = s 'x' } }",
     {L"Old\\Sub", L"Shared\\Gone\\Deep", L"Shared\\Inner\\Other", L"Shared\\Inner\\K|N"}},
    {"names with spaces and quotes",
     L"HKCR { 'A key' = s 'it''s' { 'Sub key' { val 'a value' = s '%MODULE%' } } }",
     {L"A key\\Sub key\\Deeper"}},
};

void PrintTo(const scripted& s, std::ostream* out) { *out << s.what; }

class RegistrationSteps : public ::testing::TestWithParam<scripted> {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_run.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &scratch_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch_), ERROR_SUCCESS);
        HKEY probe;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"RedirectionProbe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &probe, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(probe);
        ASSERT_EQ(RegOpenKeyExW(scratch_, L"RedirectionProbe", 0, KEY_READ, &probe), ERROR_SUCCESS)
            << "HKEY_CLASSES_ROOT is not redirected";
        RegCloseKey(probe);

        std::wstring expanded;
        ASSERT_TRUE(com::expand_script_replacements(
            GetParam().script, {{L"MODULE", std::wstring(1, registration::module_marker)}}, expanded));
        com::parsed_script marked;
        ASSERT_TRUE(com::parse_registrar_script(expanded, marked));
        std::wstring error;
        ASSERT_TRUE(registration::write_script(marked, steps_, error)) << narrow(error);
        registration::remove_script(marked, steps_);
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (scratch_) RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, scratch_run.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, scratch_run.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, scratch_parent.c_str());  // once no other run holds a key there
    }

    // The keys of others, and the NoRemove keys every system has, as they are before registration.
    void plant() {
        RegDeleteTreeW(scratch_, nullptr);
        for (const wchar_t* shared : {L"AppID", L"CLSID", L"Shared\\Inner", L"Lonely"}) {
            HKEY key;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, shared, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        for (std::wstring entry : GetParam().planted) {
            const size_t bar = entry.find(L'|');
            const std::wstring path = entry.substr(0, bar);
            const std::wstring name = bar == std::wstring::npos ? L"" : entry.substr(bar + 1);
            const std::wstring text = L"not the module's";
            ASSERT_EQ(set_value(HKEY_CLASSES_ROOT, path, name, REG_SZ, text.c_str(),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
    }

    std::wstring state() {
        std::wstring out;
        dump(scratch_, {}, out);
        return out;
    }

    // The script as the module runs it.
    HRESULT registrar(com::registrar_mode mode) {
        std::wstring module;
        for (wchar_t c : module_path) module += c == L'\'' ? L"''" : std::wstring(1, c);
        std::wstring expanded;
        com::expand_script_replacements(GetParam().script, {{L"MODULE", module}}, expanded);
        return com::run_registrar_script(expanded, mode);
    }

    const std::wstring scratch_parent = L"Software\\HolletRegistrationSteps";
    const std::wstring scratch_run = scratch_parent + L"\\" + std::to_wstring(GetCurrentProcessId());
    HKEY scratch_ = nullptr;
    registration::steps steps_;
};

TEST_P(RegistrationSteps, WriteWhatTheRegistrarRegisters) {
    plant();
    ASSERT_EQ(registrar(com::registrar_mode::register_keys), S_OK);
    const std::wstring registered = state();
    plant();
    run_writing(steps_.write);
    EXPECT_EQ(narrow(state()), narrow(registered));
}

TEST_P(RegistrationSteps, RemoveWhatTheRegistrarUnregisters) {
    plant();
    ASSERT_EQ(registrar(com::registrar_mode::register_keys), S_OK);
    ASSERT_EQ(registrar(com::registrar_mode::remove_keys), S_OK);
    const std::wstring unregistered = state();
    plant();
    run_writing(steps_.write);
    run_removal(steps_.remove);
    EXPECT_EQ(narrow(state()), narrow(unregistered));
}

// What setup does when a step fails: every saved key copied aside before writing, then put back.
TEST_P(RegistrationSteps, PuttingTheSavedKeysBackUndoesTheWriting) {
    plant();
    const std::wstring before = state();
    HKEY aside;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_run + L"-aside").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &aside, nullptr),
              ERROR_SUCCESS);
    std::vector<bool> was_there;
    for (size_t i = 0; i < steps_.saved.size(); ++i) {
        HKEY key, copy;
        const bool there = RegOpenKeyExW(HKEY_CLASSES_ROOT, filled(steps_.saved[i].path).c_str(), 0, KEY_READ,
                                         &key) == ERROR_SUCCESS;
        was_there.push_back(there);
        if (!there) continue;
        ASSERT_EQ(RegCreateKeyExW(aside, std::to_wstring(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &copy, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCopyTreeW(key, nullptr, copy), ERROR_SUCCESS);
        RegCloseKey(copy);
        RegCloseKey(key);
    }
    run_writing(steps_.write);
    ASSERT_NE(narrow(state()), narrow(before)) << "the steps wrote nothing";
    for (size_t i = 0; i < steps_.saved.size(); ++i) {
        const std::wstring path = filled(steps_.saved[i].path);
        ASSERT_EQ(delete_tree(HKEY_CLASSES_ROOT, path), ERROR_SUCCESS);
        if (!was_there[i]) continue;
        HKEY key, copy;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExW(aside, std::to_wstring(i).c_str(), 0, KEY_READ, &copy), ERROR_SUCCESS);
        EXPECT_EQ(RegCopyTreeW(copy, nullptr, key), ERROR_SUCCESS);
        RegCloseKey(copy);
        RegCloseKey(key);
    }
    RegCloseKey(aside);
    RegDeleteTreeW(HKEY_CURRENT_USER, (scratch_run + L"-aside").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, (scratch_run + L"-aside").c_str());
    EXPECT_EQ(narrow(state()), narrow(before));
}

INSTANTIATE_TEST_SUITE_P(Scripts, RegistrationSteps, ::testing::ValuesIn(table),
                         [](const ::testing::TestParamInfo<scripted>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// A value of a key that the module shares with others is one setup could not put back as it was.
TEST(RegistrationStepsRefused, ValuesOfSharedKeys) {
    for (const wchar_t* script :
         {L"HKCR { val V = s 'x' }", L"HKCR { NoRemove C = s 'x' }", L"HKCR { NoRemove C { val V = s 'x' } }",
          L"HKCR { NoRemove A { NoRemove B = s 'x' } }"}) {
        com::parsed_script parsed;
        ASSERT_TRUE(com::parse_registrar_script(script, parsed)) << narrow(script);
        registration::steps steps;
        std::wstring error;
        EXPECT_FALSE(registration::write_script(parsed, steps, error)) << narrow(script);
        EXPECT_FALSE(error.empty()) << narrow(script);
    }
}

TEST(RegistrationNsisString, EscapesWhatNsisWouldReadOtherwise) {
    const std::wstring module(1, registration::module_marker), folder(1, registration::module_folder_marker);
    const struct {
        std::wstring text;
        const char* nsis;
    } cases[] = {
        {L"plain", "\"plain\""},
        {L"", "\"\""},
        {L"a$b$$", "\"a$$b$$$$\""},
        {L"say \"hi\"", "\"say $\\\"hi$\\\"\""},
        {L"it's `quoted`", "\"it's `quoted`\""},
        {L"one\r\ntwo\tthree", "\"one$\\r$\\ntwo$\\tthree\""},
        {L"back\\slash", "\"back\\slash\""},
        {module, "\"$registration_module\""},
        {L"\"" + module + L"\",1", "\"$\\\"$registration_module$\\\",1\""},
        {folder + L"help", "\"$registration_folderhelp\""},
        {L"Hollet 1.0 \u7c7b\u578b\u5e93", "\"Hollet 1.0 \xe7\xb1\xbb\xe5\x9e\x8b\xe5\xba\x93\""},
        {L"\U0001F600", "\"\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(registration::nsis_string(c.text, out)) << c.nsis;
        EXPECT_EQ(out, c.nsis);
    }
}

TEST(RegistrationNsisString, RefusesWhatNsisCannotHold) {
    for (const std::wstring& text :
         {std::wstring(L"bell\a"), std::wstring(L"nul\0in", 6), std::wstring(L"\x7f"),
          std::wstring(1, wchar_t(0xd800)), std::wstring(L"\xdc00x")}) {
        std::string out;
        EXPECT_FALSE(registration::nsis_string(text, out)) << narrow(text);
    }
}

}  // namespace
