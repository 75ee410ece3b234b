// A data-object library that answers every field as a plain VARIANT instead of a node, so the
// wrapper's detached-node path can be seen. Fields hold VT_I4 42 until set; the field "broken"
// answers a VARIANT that cannot be copied, the field "object" one holding a counted object.
// EncodeJson gives a one-line description of the node's value and fields instead of JSON.
#include <windows.h>
#include <oleauto.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <ocidl.h>
#include "host_interfaces.h"

namespace {

// Counts plain_node objects alive in this DLL. The constructor raises it and the destructor lowers
// it, so nodes nested in a VARIANT of another node count too. The factory is a static object and
// is not included.
volatile LONG live = 0;

class plain_node final : public IZqDataObject {
public:
    plain_node() {
        InterlockedIncrement(&live);
        VariantInit(&value_);
    }
    ~plain_node() {
        // A VARIANT frees nothing by itself, so the node's value and every stored field are
        // cleared by hand; for an interface pointer this is what gives the reference back. The
        // count drops only afterwards, when the node holds no other object any more.
        VariantClear(&value_);
        for (auto& f : fields_) VariantClear(&f.second);
        InterlockedDecrement(&live);
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // All three identifiers give the same pointer, so callers that compare IUnknown pointers
        // see one object. The reference added here belongs to the caller.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_IZqDataObject)) {
            *out = static_cast<IZqDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because refs_ is gone once delete this has run.
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    STDMETHODIMP EncodeJson(char** json) override {
        // Fields follow in the map's key order, not in the order of asking: a new node asked for
        // "b" and then "a" gives "value vt 0; a I4 42; b I4 42". The text comes from the COM task
        // allocator, so the caller frees it with CoTaskMemFree.
        std::string text = "value " + describe(value_);
        for (auto& f : fields_) text += "; " + f.first + " " + describe(f.second);
        *json = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
        if (!*json) return E_OUTOFMEMORY;
        memcpy(*json, text.c_str(), text.size() + 1);
        return S_OK;
    }
    STDMETHODIMP PutValue(VARIANT value) override { return VariantCopy(&value_, &value); }
    STDMETHODIMP GetChild(const char* key, VARIANT* child) override {
        VariantInit(child);
        std::string name = key;
        if (name == "broken") {
            child->vt = VT_VECTOR | VT_BSTR;  // no VARIANT may hold this: copying it fails
            return S_OK;
        }
        // The new node starts at zero references, so the AddRef makes the one that the VARIANT
        // owns; clearing that VARIANT deletes the node. Neither this key nor "broken" is stored,
        // so neither shows up in EncodeJson.
        if (name == "object") {
            child->vt = VT_UNKNOWN;
            child->punkVal = new plain_node();
            child->punkVal->AddRef();
            return S_OK;
        }
        auto it = fields_.find(name);
        // The first request for a name stores the 42, which is why a field that was only asked for
        // is listed by EncodeJson. The caller gets a copy, so changing the returned VARIANT leaves
        // the field alone.
        if (it == fields_.end()) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_I4;
            v.lVal = 42;
            it = fields_.emplace(name, v).first;
        }
        return VariantCopy(child, &it->second);
    }

    STDMETHODIMP DecodeJson(const char*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemTemplate(VARIANT* element) override {
        VariantInit(element);
        return E_NOTIMPL;
    }
    STDMETHODIMP SetMode(BYTE) override { return S_OK; }
    STDMETHODIMP SetFlag(ULONG, VARIANT_BOOL) override { return S_OK; }
    STDMETHODIMP GetString(const BYTE**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetString(const BYTE*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetWString(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(const BYTE*, ULONG) override { return S_FALSE; }

#define RESERVED(n) \
    STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
    RESERVED(10)
    RESERVED(11)
    RESERVED(12)
    RESERVED(13)
    RESERVED(14)
    RESERVED(15)
    RESERVED(16)
    RESERVED(17)
    RESERVED(18)
    RESERVED(19)
    RESERVED(20)
    RESERVED(21)
    RESERVED(22)
    RESERVED(23)
    RESERVED(24)
    RESERVED(25)
    RESERVED(27)
    RESERVED(28)
    RESERVED(29)
    RESERVED(30)
    RESERVED(31)
    RESERVED(33)
    RESERVED(35)
    RESERVED(36)
    RESERVED(39)
    RESERVED(42)
#undef RESERVED

private:
    static std::string describe(const VARIANT& v) {
        char text[64];
        switch (v.vt) {
            case VT_I4: snprintf(text, sizeof text, "I4 %ld", static_cast<long>(v.lVal)); break;
            case VT_UI1: snprintf(text, sizeof text, "UI1 %u", static_cast<unsigned>(v.bVal)); break;
            case VT_UI2: snprintf(text, sizeof text, "UI2 %u", static_cast<unsigned>(v.uiVal)); break;
            case VT_UI8:
                snprintf(text, sizeof text, "UI8 %llu", static_cast<unsigned long long>(v.ullVal));
                break;
            case VT_UI4: snprintf(text, sizeof text, "UI4 %lu", static_cast<unsigned long>(v.ulVal)); break;
            case VT_ERROR:
                snprintf(text, sizeof text, "ERROR 0x%08lX", static_cast<unsigned long>(v.scode));
                break;
            default: snprintf(text, sizeof text, "vt %u", static_cast<unsigned>(v.vt)); break;
        }
        return text;
    }

    // Starts at zero: whoever creates a node must call AddRef before any Release can run.
    volatile LONG refs_ = 0;
    VARIANT value_;
    std::map<std::string, VARIANT> fields_;
};

class plain_factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory lives as long as the DLL, so the counts are constants and Release never deletes.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* node = new (std::nothrow) plain_node();
        if (!node) return E_OUTOFMEMORY;
        // Holds the node during the query. On success the count goes 1, 2, 1 and the caller owns
        // the last reference; if the interface is refused it goes 1, 0 and Release deletes the
        // node.
        node->AddRef();
        HRESULT hr = node->QueryInterface(iid, out);
        node->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
} factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!IsEqualCLSID(clsid, CLSID_ZqDataObject)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

// S_OK once every node it made is gone.
STDAPI DllCanUnloadNow() { return live == 0 ? S_OK : S_FALSE; }
