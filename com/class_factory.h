// Class object for T, making its objects with Create (com::create_instance by default). The
// module's class-object cache keeps one reference; every further reference, being held outside
// the module, holds a lock on the module.
#pragma once
#include <unknwn.h>
#include "hresult_guard.h"
#include "object.h"

namespace com {

template <class T, HRESULT (*Create)(IUnknown*, REFIID, void**) = &create_instance<T>>
class class_factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        LONG n = InterlockedIncrement(&ref_);
        if (n == 2) this_module().lock();
        return n;
    }
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&ref_);
        if (n == 1) this_module().unlock();
        if (n == 0) delete this;
        return n;
    }

    // A constructor of T that throws reaches the caller as an HRESULT.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        return hresult_guard([&] { return Create(outer, iid, out); });
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            this_module().lock();
        else
            this_module().unlock();
        return S_OK;
    }

private:
    volatile LONG ref_ = 0;
};

}  // namespace com
