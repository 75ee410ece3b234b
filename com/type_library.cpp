/*
 * Loads the type library from the module's own file on each request and passes it to the OLE
 * registration calls or to type_info_holder, which keeps the type information it looked up so that
 * later calls skip the load.
 */
#include "type_library.h"
#include <oleauto.h>
#include "hresult_guard.h"
#include "module.h"

namespace com {

HRESULT load_own_type_library(com_ptr<ITypeLib>& out) {
    std::wstring path = module_file_name();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, out.put());
}

HRESULT register_own_type_library() {
    std::wstring path = module_file_name();
    com_ptr<ITypeLib> lib;
    RETURN_IF_FAILED(load_own_type_library(lib));
    // The separator stays on the folder: C:\a\b.dll gives C:\a\. Without a separator npos + 1
    // wraps to 0, the folder is empty and null is passed.
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
    return RegisterTypeLib(lib.get(), path.data(), folder.empty() ? nullptr : folder.data());
}

HRESULT unregister_own_type_library() {
    com_ptr<ITypeLib> lib;
    RETURN_IF_FAILED(load_own_type_library(lib));
    TLIBATTR* attr = nullptr;
    RETURN_IF_FAILED(lib->GetLibAttr(&attr));
    // The result is kept so that attr goes back to the library whether or not unregistering
    // succeeded.
    const HRESULT hr =
        UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    lib->ReleaseTLibAttr(attr);
    return hr;
}

HRESULT type_info_holder::get(ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!info_.get()) {
        com_ptr<ITypeLib> lib;
        RETURN_IF_FAILED(load_own_type_library(lib));
        // Received in a local first, so a failed lookup leaves info_ empty and the next call tries
        // again.
        com_ptr<ITypeInfo> info;
        RETURN_IF_FAILED(lib->GetTypeInfoOfGuid(iid_, info.put()));
        info_.hold(info.detach());
    }
    *out = info_.get();
    (*out)->AddRef();
    return S_OK;
}

}  // namespace com
