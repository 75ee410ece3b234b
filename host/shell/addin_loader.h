// How the host obtains the add-in's MainObj.
#pragma once
#include <string>
#include <windows.h>
#include "com/com_ptr.h"
#include "com/unique_handle.h"

struct loaded_addin {
    com::com_ptr<IUnknown> object;
    com::unique_module module;    // the add-in file loaded by path; empty when COM loaded it
    const char* source = "none";  // "registry" or "file"
    std::wstring error;
};

// Through COM when the class is registered and no explicit path is given, otherwise through the
// DllGetClassObject of the add-in file at path (the Hollet.dll beside the host by default).
loaded_addin load_addin(const std::wstring& explicit_path);
