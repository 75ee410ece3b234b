/*
 * Obtains the add-in's main object, first through COM registration and then straight from a
 * library file. An explicit path skips the registry. Failures on the file route end in an error
 * text with source left at "none"; a failed registry attempt is silent and just leads on to the
 * file.
 */
#include "addin_loader.h"
#include <objbase.h>
#include "Hollet.h"
#include "com/library_exports.h"

namespace {

std::wstring exe_folder() {
    wchar_t path[MAX_PATH * 4] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring p(path, n);
    // Keeps the trailing separator, so "C:\app\host.exe" gives "C:\app\" and a file name can be
    // appended directly. With no separator, npos + 1 wraps to 0 and the result is empty.
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

}  // namespace

loaded_addin load_addin(const std::wstring& explicit_path) {
    loaded_addin out;
    if (explicit_path.empty()) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromProgID(L"Hollet.MainObj", &clsid)) &&
            SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       out.object.put_void()))) {
            out.source = "registry";
            return out;
        }
    }
    const std::wstring path = explicit_path.empty() ? exe_folder() + L"Hollet.dll" : explicit_path;
    out.module.reset(LoadLibraryW(path.c_str()));
    if (!out.module) {
        out.error = L"cannot load " + path;
        return out;
    }
    // Two steps, so that the message says which one failed.
    com::com_ptr<IClassFactory> factory;
    if (FAILED(com::class_object_from_library(out.module.get(), CLSID_MainObj, factory))) {
        out.error = L"no class object for MainObj in " + path;
        return out;
    }
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, out.object.put_void()))) {
        out.error = L"MainObj could not be created from " + path;
        return out;
    }
    out.source = "file";
    return out;
}
