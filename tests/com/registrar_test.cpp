// Registrar scripts against the real registry, in a scratch key of the current user.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "com/registrar.h"
#include "tests/support/registry_probe.h"

namespace {

const wchar_t* scratch = L"Software\\HolletRegistrarTest";

bool exists(const std::wstring& path) { return registry_probe::key_exists(HKEY_CURRENT_USER, path); }

// Without a name this reads the key's default value, which is what a script sets with "Key = s
// '...'".
std::wstring value(const std::wstring& path, const wchar_t* name = nullptr) {
    return registry_probe::text_value(HKEY_CURRENT_USER, path, name);
}

class Registrar : public ::testing::Test {
protected:
    // A run that was cut short may have left keys behind, and the tests check for absence as well
    // as presence. The result is ignored, since the key is usually not there.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, scratch); }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, scratch);
        RegDeleteKeyW(HKEY_CURRENT_USER, scratch);
    }

    // Expands first and runs the script only if that succeeded, so the one HRESULT covers both
    // stages and a failed expansion never reaches the registry.
    static HRESULT run(const std::wstring& script, com::registrar_mode mode,
                       const com::replacements& values = {}) {
        std::wstring expanded;
        HRESULT hr = com::expand_replacements(script, values, expanded);
        return FAILED(hr) ? hr : com::run_registrar_script(expanded, mode);
    }
};

TEST_F(Registrar, ReplacementsAndQuotes) {
    std::wstring out;
    // Expansion inserts the value as it is, doubled quote included, and turns %% into a single
    // percent sign. Undoubling the quote is left to the script parser.
    EXPECT_EQ(com::expand_replacements(L"a %X% b %% c", {{L"X", L"it''s"}}, out), S_OK);
    EXPECT_EQ(out, L"a it''s b % c");
    // A name without a replacement and a percent sign without a partner fail with the same code.
    EXPECT_EQ(com::expand_replacements(L"%UNKNOWN%", {}, out), DISP_E_EXCEPTION);
    EXPECT_EQ(com::expand_replacements(L"%open", {}, out), DISP_E_EXCEPTION);

    ASSERT_EQ(
        run(L"HKCU { NoRemove Software { ForceRemove HolletRegistrarTest = s '%P%' { val N = s 'x y' } } }",
            com::registrar_mode::register_keys, {{L"P", L"C:\\it''s\\a.dll"}}),
        S_OK);
    // The path went in with a doubled quote, which inside a quoted string stands for one quote, so
    // the registry holds it's.
    EXPECT_EQ(value(scratch), L"C:\\it's\\a.dll");
    EXPECT_EQ(value(scratch, L"N"), L"x y");
}

TEST_F(Registrar, RemovalKeepsNoRemoveAndKeysThatHoldOthers) {
    // The same script registers and later removes. Below the scratch key it has one key of each
    // kind: Plain with only its own subkey, Shared that gains a foreign subkey, and Forced that is
    // marked ForceRemove.
    const std::wstring script =
        L"HKCU\r\n{\r\n NoRemove Software\r\n {\r\n  NoRemove HolletRegistrarTest\r\n  {\r\n"
        L"   Plain = s 'p'\r\n   {\r\n    Inner = s 'i'\r\n   }\r\n"
        L"   Shared\r\n   {\r\n    val Mine = s 'm'\r\n   }\r\n"
        L"   ForceRemove Forced\r\n   {\r\n    Deep\r\n   }\r\n  }\r\n }\r\n}\r\n";
    ASSERT_EQ(run(script, com::registrar_mode::register_keys), S_OK);
    EXPECT_EQ(value(std::wstring(scratch) + L"\\Plain\\Inner"), L"i");
    EXPECT_EQ(value(std::wstring(scratch) + L"\\Shared", L"Mine"), L"m");

    // Someone else's key below Shared keeps Shared in place.
    HKEY other;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(scratch) + L"\\Shared\\Other").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);
    // Extra is not in the script either, but below Forced it must not hold up the removal as Other
    // does below Shared.
    HKEY forced;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(scratch) + L"\\Forced\\Extra").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &forced, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(forced);

    ASSERT_EQ(run(script, com::registrar_mode::remove_keys), S_OK);
    EXPECT_TRUE(exists(scratch)) << "NoRemove";
    EXPECT_FALSE(exists(std::wstring(scratch) + L"\\Plain"));
    EXPECT_TRUE(exists(std::wstring(scratch) + L"\\Shared\\Other"));
    // Shared stays for the sake of Other, yet the value that the script itself wrote there is
    // gone.
    EXPECT_EQ(value(std::wstring(scratch) + L"\\Shared", L"Mine"), L"<missing>");
    EXPECT_FALSE(exists(std::wstring(scratch) + L"\\Forced")) << "ForceRemove takes the whole subtree";

    // Removing again, with nothing left to remove, succeeds.
    EXPECT_EQ(run(script, com::registrar_mode::remove_keys), S_OK);
}

TEST_F(Registrar, MalformedScriptsFail) {
    // In order: an unknown root key, a quoted string that never ends, an unknown value type, and a
    // text that stops before its braces close.
    const wchar_t* scripts[] = {
        L"HKXX { }",
        L"HKCU { NoRemove Software { HolletRegistrarTest = s 'unterminated } }",
        L"HKCU { NoRemove Software { HolletRegistrarTest = q 'x' } }",
        L"HKCU { NoRemove Software { HolletRegistrarTest",
    };
    for (const wchar_t* s : scripts)
        EXPECT_TRUE(FAILED(com::run_registrar_script(s, com::registrar_mode::register_keys))) << s;
}

TEST_F(Registrar, MalformedScriptWritesNothing) {
    // The first key is well formed; the text after it is not, so nothing at all is written.
    const std::wstring script =
        L"HKCU { NoRemove Software { HolletRegistrarTest = s 'first' } } HKCU { NoRemove Software { X = q "
        L"'x' } }";
    EXPECT_EQ(com::run_registrar_script(script, com::registrar_mode::register_keys), DISP_E_EXCEPTION);
    EXPECT_FALSE(exists(scratch));
}

}  // namespace
