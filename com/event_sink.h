// An event sink for a connection point: it finds the event in its sink map, converts the
// arguments to the parameter types the event's type information gives, and calls the handler.
//
// T derives from event_sink<T> and declares
//     static const com::sink_entry<T> sink_map[];
// The type information is supplied by T::event_type_info(), which may load it on demand.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>
#include "com_ptr.h"
#include "hresult_guard.h"
#include "variant.h"

namespace com {

// Arguments arrive in declaration order, already converted; count is the declared count.
template <class T>
struct sink_entry {
    UINT control_id;
    const IID* event_iid;
    DISPID dispid;
    HRESULT (*call)(T& sink, VARIANT* args, UINT count);
};

inline constexpr UINT max_event_parameters = 8;

template <class T>
class event_sink : public IDispatch {
public:
    explicit event_sink(const IID& event_iid) : event_iid_(event_iid) {}
    event_sink(const event_sink&) = delete;
    event_sink& operator=(const event_sink&) = delete;
    virtual ~event_sink() = default;

    // The sink answers for the event interface, IUnknown and IDispatch.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, GUID_NULL)) return E_NOINTERFACE;
        if (IsEqualIID(iid, event_iid_) || IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Plain counts: the sink lives in one apartment.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        const sink_entry<T>* entry = find_entry(id);
        if (!entry) return S_OK;
        ITypeInfo* info = static_cast<T*>(this)->event_type_info();
        if (!info) return S_OK;
        function_description desc(info, id);
        if (!desc) return S_OK;
        const UINT count = static_cast<UINT>(desc->cParams);
        if (count > max_event_parameters) return E_FAIL;

        // Every declared parameter must be given: a missing one would reach the handler as an
        // empty VARIANT and be read as whatever its slot holds.
        const UINT given = params ? params->cArgs : 0;
        if (given < count) return DISP_E_BADPARAMCOUNT;

        variant args[max_event_parameters];
        for (UINT i = 0; i < count; ++i) {
            // DISPPARAMS hold the arguments last first.
            VARIANT* source = &params->rgvarg[given - 1 - i];
            VARTYPE type = desc->lprgelemdescParam[i].tdesc.vt;
            HRESULT hr = type == VT_VARIANT ? VariantCopyInd(args[i].get(), source)
                                            : VariantChangeType(args[i].get(), source, 0, type);
            if (FAILED(hr)) return hr;
        }
        VARIANT plain[max_event_parameters];
        for (UINT i = 0; i < count; ++i) plain[i] = *args[i].get();  // borrowed; args still own them
        return entry->call(*static_cast<T*>(this), plain, count);
    }

    // Connects to the connection point for the event interface of source; E_UNEXPECTED when
    // already connected.
    HRESULT advise(IUnknown* source) {
        if (cookie_) return E_UNEXPECTED;
        com_ptr<IConnectionPoint> point;
        RETURN_IF_FAILED(find_point(source, point));
        return point->Advise(static_cast<IDispatch*>(this), &cookie_);
    }

    HRESULT unadvise(IUnknown* source) {
        if (!cookie_) return S_FALSE;
        com_ptr<IConnectionPoint> point;
        RETURN_IF_FAILED(find_point(source, point));
        const HRESULT hr = point->Unadvise(cookie_);
        if (SUCCEEDED(hr)) cookie_ = 0;
        return hr;
    }

    bool connected() const { return cookie_ != 0; }
    const IID& event_iid() const { return event_iid_; }

private:
    class function_description {
    public:
        function_description(ITypeInfo* info, DISPID id) : info_(info) {
            TYPEATTR* attr = nullptr;
            if (FAILED(info->GetTypeAttr(&attr))) return;
            const UINT functions = attr->cFuncs;
            info->ReleaseTypeAttr(attr);
            for (UINT i = 0; i < functions && !desc_; ++i) {
                FUNCDESC* d = nullptr;
                if (FAILED(info->GetFuncDesc(i, &d))) continue;
                if (d->memid == id)
                    desc_ = d;
                else
                    info->ReleaseFuncDesc(d);
            }
        }
        ~function_description() {
            if (desc_) info_->ReleaseFuncDesc(desc_);
        }
        explicit operator bool() const { return desc_ != nullptr; }
        const FUNCDESC* operator->() const { return desc_; }

    private:
        ITypeInfo* info_;
        FUNCDESC* desc_ = nullptr;
    };

    const sink_entry<T>* find_entry(DISPID id) const {
        for (const auto& e : T::sink_map)
            if (e.control_id == 1 && e.dispid == id && IsEqualIID(*e.event_iid, event_iid_)) return &e;
        return nullptr;
    }

    HRESULT find_point(IUnknown* source, com_ptr<IConnectionPoint>& point) {
        if (!source) return E_INVALIDARG;
        com_ptr<IConnectionPointContainer> container;
        RETURN_IF_FAILED(source->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
        return container->FindConnectionPoint(event_iid_, point.put());
    }

    ULONG refs_ = 0;
    const IID& event_iid_;
    DWORD cookie_ = 0;
};

}  // namespace com
