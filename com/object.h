// COM object plumbing: interface maps, stand-alone and aggregated objects.
//
// A class T derives from its interfaces and declares
//     static const com::interface_entry<T> interface_map[];
// IUnknown resolves to the first entry. com::object<T> is a stand-alone instance,
// com::aggregate<T> the non-delegating inner unknown of an aggregated one. Both hold a lock on the
// module from construction to destruction. The reference count is a plain counter: these objects
// live in a single-threaded apartment.
#pragma once
#include <unknwn.h>
#include <iterator>
#include <new>
#include "module.h"

namespace com {

template <class T>
struct interface_entry {
    const IID* iid;
    IUnknown* (*cast)(T*);
};

// The interface pointer for iid, without a reference; null when T does not implement it.
template <class T>
IUnknown* find_interface(T* self, REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown)) return T::interface_map[0].cast(self);
    for (const auto& entry : T::interface_map)
        if (IsEqualIID(iid, *entry.iid)) return entry.cast(self);
    return nullptr;
}

template <class T>
class object final : public T {
public:
    object() { this_module().lock(); }
    ~object() { this_module().unlock(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        IUnknown* p = find_interface<T>(this, iid);
        *out = p;
        if (!p) return E_NOINTERFACE;
        p->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --ref_;
        if (left == 0) delete this;
        return left;
    }

private:
    ULONG ref_ = 0;
};

// T inside an aggregate: every IUnknown call goes to the outer object.
template <class T>
class contained final : public T {
public:
    explicit contained(IUnknown* outer) : outer_(outer) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

private:
    IUnknown* outer_;
};

template <class T>
class aggregate final : public IUnknown {
public:
    explicit aggregate(IUnknown* outer) : inner_(outer) { this_module().lock(); }
    ~aggregate() { this_module().unlock(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        IUnknown* p = find_interface<T>(&inner_, iid);
        *out = p;
        if (!p) return E_NOINTERFACE;
        p->AddRef();  // reaches the outer object, as aggregation requires
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --ref_;
        if (left == 0) delete this;
        return left;
    }

private:
    ULONG ref_ = 0;
    contained<T> inner_;
};

// Creates T stand-alone (no outer) or aggregated, and queries it for iid.
template <class T>
HRESULT create_instance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    IUnknown* unknown = nullptr;
    if (outer) {
        unknown = new (std::nothrow) aggregate<T>(outer);
    } else if (auto* p = new (std::nothrow) object<T>()) {
        unknown = find_interface<T>(p, IID_IUnknown);
    }
    if (!unknown) return E_OUTOFMEMORY;
    unknown->AddRef();
    HRESULT hr = unknown->QueryInterface(iid, out);
    unknown->Release();
    return hr;
}

}  // namespace com
