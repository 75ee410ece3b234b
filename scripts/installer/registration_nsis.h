// The registry steps of a registration (registration_steps.h) as an NSIS header for the setup
// program, whose registry.nsh runs each step.
#pragma once
#include <string>
#include "registration_steps.h"

namespace registration {

// A text as an NSIS string, in double quotes: $, the double quote and the line ends escaped, the
// module's markers as the variables $registration_module and $registration_folder (NSIS takes the
// longest name of a declared variable, so what follows a marker stays text). False for a text NSIS
// cannot hold: another control character, half a surrogate pair.
bool nsis_string(const std::wstring& text, std::string& out);

// The header: the macros registration_write and registration_remove, each step one
// !insertmacro of registry.nsh, and registration_saved EACH, which inserts the macro EACH with
// the number, view, root and path of every key in saved. UTF-8 text. False, with error, for a
// text that nsis_string refuses.
bool nsis_header(const steps& steps, std::string& out, std::wstring& error);

}  // namespace registration
