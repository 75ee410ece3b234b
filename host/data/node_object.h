// The COM object standing for one node of a record tree. Nodes have no thread affinity: the
// reference count is interlocked and the data sits behind data_lock(). An object keeps its node and
// the root of its tree alive; a node has at most one object at a time, so asking a record for the
// same field twice gives the same object.
#pragma once
#include "host_interfaces.h"
#include "node.h"

namespace zq_data {

class node_object final : public IZqDataObject {
public:
    // A new empty record with one reference, as the class object's CreateInstance hands it out.
    static HRESULT create_root(REFIID iid, void** out);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch: nothing calls it; no type information.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* error, UINT* arg_error) override;

    // IZqDataObject
    STDMETHODIMP EncodeJson(char** json) override;
    STDMETHODIMP PutValue(VARIANT value) override;
    STDMETHODIMP DecodeJson(const char* json, ULONG length) override;
    STDMETHODIMP GetItemTemplate(VARIANT* element) override;
    STDMETHODIMP SetMode(BYTE mode) override;
    STDMETHODIMP SetFlag(ULONG bits, VARIANT_BOOL on) override;
    STDMETHODIMP GetString(const BYTE** bytes, ULONG* length) override;
    STDMETHODIMP SetString(const BYTE* bytes, ULONG length) override;
    STDMETHODIMP SetWString(LPCWSTR text) override;
    STDMETHODIMP IsEqual(const BYTE* bytes, ULONG length) override;
    STDMETHODIMP GetChild(const char* key, VARIANT* child) override;

    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved17() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved18() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved19() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved20() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved21() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved22() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved24() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved28() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved29() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved30() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved31() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved33() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved35() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved36() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved39() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved42() override { return E_NOTIMPL; }

private:
    node_object(node_ptr root, node_ptr node);
    ~node_object();

    // The living object of node, with a new reference, or a new one. Called with data_lock() held.
    static node_object* object_for(const node_ptr& root, const node_ptr& node);
    // AddRef unless the count has already reached zero (the object is on its way out).
    bool add_ref_if_alive();
    // The node as a VT_DISPATCH in out, with one reference.
    HRESULT hand_out(const node_ptr& target, VARIANT* out);

    volatile LONG refs_ = 1;
    node_ptr root_;
    node_ptr node_;
};

}  // namespace zq_data
