// A COM library loaded by path, without the COM registry, making objects through its exported
// DllGetClassObject.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <string>

namespace zq::win32 {

class com_dll {
public:
    com_dll() = default;
    // Leaves the library loaded: freeing it is the owner's decision (unload).
    virtual ~com_dll() = default;
    com_dll(const com_dll&) = delete;
    com_dll& operator=(const com_dll&) = delete;

    // Loads the library unless one is held; true when one is held afterwards.
    //
    // A path without a backslash counts as a bare name (forward slashes alone do not make a
    // path) and is tried in turn: through the system's search order, then in the folder of the
    // module holding this code, the folder of the process's executable and the system folder.
    // Any other path is tried once, as given. Every attempt but the first for a bare name is
    // made with the library's folder as the current directory, restored afterwards.
    bool load(const std::wstring& path);

    // An object of clsid through the library's class object. E_INVALIDARG for a null out,
    // E_UNEXPECTED when nothing is held, E_FAIL without DllGetClassObject.
    HRESULT create_instance(REFCLSID clsid, REFIID iid, void** out);

    // Frees the library when one is held.
    void unload();

    HMODULE module() const { return module_; }

private:
    HMODULE module_ = nullptr;
};

}  // namespace zq::win32
