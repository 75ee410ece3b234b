/*
 * Finds a COM library on disk and keeps its module handle, on which object creation and unloading
 * then work. While a handle is held, load returns true without looking at the path, so switching
 * to another library takes an unload first.
 */
#include "com_dll.h"
#include "com/library_exports.h"
#include "content/path_helpers.h"
#include "current_directory.h"

namespace zq::win32 {
namespace {

// LoadLibraryW with folder as the current directory for the duration of the call.
HMODULE load_in(const std::wstring& folder, const std::wstring& path) {
    // A named local, so the folder stays current until LoadLibraryW has returned.
    current_directory_swap in_folder(folder);
    return LoadLibraryW(path.c_str());
}

std::wstring system_folder() {
    wchar_t buffer[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    // With too small a buffer the call returns the size it needs, not a copied length. The empty
    // result makes load try the bare name once more, with the directory unchanged.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(buffer, n);
    if (folder.back() != L'\\') folder += L'\\';
    return folder + L"system32\\";
}

}  // namespace

bool com_dll::load(const std::wstring& path) {
    if (module_) return true;
    if (path.find(L'\\') == std::wstring::npos) {
        module_ = LoadLibraryW(path.c_str());
        if (!module_) {
            const std::wstring own = content::own_module_folder();
            module_ = load_in(own, own + path);
        }
        if (!module_) {
            const std::wstring host = content::host_exe_folder();
            module_ = load_in(host, host + path);
        }
        if (!module_) {
            const std::wstring system = system_folder();
            module_ = load_in(system, system + path);
        }
    } else {
        module_ = load_in(content::directory_of(path.c_str()), path);
    }
    return module_ != nullptr;
}

HRESULT com_dll::create_instance(REFCLSID clsid, REFIID iid, void** out) {
    return com::create_from_library(module_, clsid, iid, out);
}

void com_dll::unload() {
    if (!module_) return;
    FreeLibrary(module_);
    module_ = nullptr;
}

}  // namespace zq::win32
