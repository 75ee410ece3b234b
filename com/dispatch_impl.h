// IDispatch for a dual interface I, answered from the module's type library by oleaut32. Loading
// the library builds its path on the heap: out of memory is E_OUTOFMEMORY.
#pragma once
#include <oaidl.h>
#include "hresult_guard.h"
#include "type_library.h"

namespace com {

template <class I, const IID* iid>
class dispatch_impl : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return hresult_guard([&] { return holder_.get(out); });
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        com_ptr<ITypeInfo> info;
        HRESULT hr = hresult_guard([&] { return holder_.get(info.put()); });
        return FAILED(hr) ? hr : info->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* arg_error) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        com_ptr<ITypeInfo> info;
        RETURN_IF_FAILED(hresult_guard([&] { return holder_.get(info.put()); }));
        return info->Invoke(static_cast<I*>(this), id, flags, params, result, exception, arg_error);
    }

private:
    // Constant-initialised, not a function-local static: one of those would make the C++
    // runtime's guard lock, a kernel semaphore that outlives every unload.
    static inline type_info_holder holder_{*iid};
};

}  // namespace com
