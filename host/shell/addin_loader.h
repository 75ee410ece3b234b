// How the host obtains the add-in's MainObj.
#pragma once
#include <string>
#include <windows.h>
#include "com/com_ptr.h"

struct loaded_addin {
    com::com_ptr<IUnknown> object;
    HMODULE module = nullptr;      // the add-in file loaded by path; null when COM loaded it
    const char* source = "none";   // "registry" or "file"
    std::wstring error;
};

// Through COM when the class is registered and no explicit path is given, otherwise through the
// DllGetClassObject of the add-in file at path (the Hollet.dll beside the host by default).
loaded_addin load_addin(const std::wstring& explicit_path);
