// The %NAME% replacements of the module's registrar scripts, for the module file at path. The
// module's registration uses them, and so does the build's generator of the same keys for the
// setup program (scripts/installer/registration_nsh.cpp).
#pragma once
#include <string>
#include "com/module.h"
#include "com/registrar_script.h"
#include "identity.h"

// %MODULE% is the path with every single quote doubled, for a quoted text of a script.
inline com::replacements registration_replacements(const std::wstring& path) {
    std::wstring module;
    for (wchar_t c : path) {
        module += c;
        if (c == L'\'') module += L'\'';
    }
    return {{L"MODULE", module}, {L"Module_Raw", module}, {L"APPID", com::guid_text(APPID_Hollet)}};
}
