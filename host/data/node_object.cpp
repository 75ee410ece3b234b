/*
 * Gives COM callers objects through which they build, read and exchange a tree of records as JSON.
 * Tree data stays in the nodes; an object holds shared pointers to its node and the root, and the
 * node points back through handle, which data_lock() guards along with the data. Setters and
 * DecodeJson prepare new content before taking the lock and then move it in, so failed preparation
 * leaves the node as it was. GetChild and GetItemTemplate turn an empty node into a record or an
 * array and hand out child objects through object_for.
 */
#include "node_object.h"
#include <cstring>
#include <new>
#include <utility>
#include "com/hresult_guard.h"
#include "com/module.h"
#include "wire_json.h"

namespace zq_data {
namespace {

// Every COM method here runs its body through this: no C++ exception may leave it.
template <class F>
HRESULT guarded(F&& work) noexcept {
    return com::hresult_guard(std::forward<F>(work), E_FAIL);
}

}  // namespace

node_object::node_object(node_ptr root, node_ptr node) : root_(std::move(root)), node_(std::move(node)) {
    // Paired with the unlock at the end of the destructor, so the module is held for as long as
    // the object exists.
    com::this_module().lock();
}

node_object::~node_object() {
    {
        data_guard hold(data_lock());
        // By now object_for may have put a newer object in handle, having found this one's count
        // at zero; that pointer must survive.
        if (node_->handle == this) node_->handle = nullptr;
        node_.reset();
        root_.reset();
    }
    // Comes last, once the data lock is released and the nodes are let go, since this object no
    // longer holds the module afterwards.
    com::this_module().unlock();
}

HRESULT node_object::create_root(REFIID iid, void** out) {
    return guarded([&] {
        // The root starts with kind empty, not record; the first GetChild or a DecodeJson makes it
        // a record.
        auto root = std::make_shared<node>();
        auto* object = new node_object(root, root);
        {
            data_guard hold(data_lock());
            root->handle = object;
        }
        HRESULT hr = object->QueryInterface(iid, out);
        // Drops the creation reference: after a successful QueryInterface the count goes 2 to 1
        // and the caller owns it; after a failed one it goes 1 to 0 and the object and its root
        // are freed.
        object->Release();
        return hr;
    });
}

node_object* node_object::object_for(const node_ptr& root, const node_ptr& target) {
    // A non-null handle seen under the lock points to memory still in place, even at count zero,
    // because the destructor needs the same lock to clear it.
    if (target->handle && target->handle->add_ref_if_alive()) return target->handle;
    auto* object = new node_object(root, target);
    target->handle = object;
    return object;
}

bool node_object::add_ref_if_alive() {
    LONG seen = refs_;
    while (seen != 0) {
        // Adds one only if the count is still what was read. If seen is 1 and another thread
        // releases first, the exchange returns 0, the loop ends and the object is not revived.
        LONG before = InterlockedCompareExchange(&refs_, seen + 1, seen);
        if (before == seen) return true;
        seen = before;
    }
    return false;
}

HRESULT node_object::hand_out(const node_ptr& target, VARIANT* out) {
    out->vt = VT_DISPATCH;
    // The reference object_for returns passes to the VARIANT, so clearing it releases the object.
    out->pdispVal = object_for(root_, target);
    return S_OK;
}

STDMETHODIMP node_object::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, IID_IZqDataObject)) {
        *out = static_cast<IZqDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) node_object::AddRef() { return InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) node_object::Release() {
    // The result is kept in a local because refs_ is gone once the object is deleted.
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP node_object::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP node_object::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP node_object::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP node_object::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

STDMETHODIMP node_object::EncodeJson(char** json) {
    if (!json) return E_POINTER;
    *json = nullptr;
    return guarded([&] {
        std::string text;
        HRESULT hr;
        {
            data_guard hold(data_lock());
            // Only the encoding needs the lock; the allocation and copy below work on a private
            // string.
            hr = encode_record(*node_, text);
        }
        RETURN_IF_FAILED(hr);
        auto* out = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, text.c_str(), text.size() + 1);
        *json = out;
        return S_OK;
    });
}

// An empty VARIANT makes the node empty again; anything else is kept as a copy (by-reference
// values are copied out, so the node never points into the caller's memory).
STDMETHODIMP node_object::PutValue(VARIANT value) {
    return guarded([&] {
        node fresh;
        RETURN_IF_FAILED(VariantCopyInd(fresh.value.get(), &value));
        fresh.kind = fresh.value->vt == VT_EMPTY ? node_kind::empty : node_kind::value;
        data_guard hold(data_lock());
        node_->take_content(fresh);
        return S_OK;
    });
}

STDMETHODIMP node_object::DecodeJson(const char* json, ULONG length) {
    if (!json) return E_POINTER;
    return guarded([&] {
        decoded_root decoded;
        // Parsed into a separate tree first, so a malformed text changes nothing in the node.
        RETURN_IF_FAILED(decode_record(json, length, decoded));
        data_guard hold(data_lock());
        // A record is merged with the text, keeping fields the text lacks; a node of another kind
        // loses its content to the decoded record.
        if (node_->kind == node_kind::record)
            node_->fill_record(decoded.record);
        else
            node_->take_content(decoded.record);
        if (decoded.mode) node_->mode = *decoded.mode;
        if (decoded.flags) node_->flags = *decoded.flags;
        return S_OK;
    });
}

// An empty node becomes an array with a new element record; an array answers its element.
STDMETHODIMP node_object::GetItemTemplate(VARIANT* element) {
    if (!element) return E_POINTER;
    VariantInit(element);
    return guarded([&] {
        data_guard hold(data_lock());
        if (node_->kind == node_kind::empty) {
            auto record = std::make_shared<node>();
            record->kind = node_kind::record;
            node_->element = std::move(record);
            node_->kind = node_kind::array;
        }
        if (node_->kind != node_kind::array) return E_UNEXPECTED;
        return hand_out(node_->element, element);
    });
}

STDMETHODIMP node_object::SetMode(BYTE mode) {
    data_guard hold(data_lock());
    // EncodeJson writes the mode of the node it is called on; the fields below it carry flags but
    // no mode.
    node_->mode = mode;
    return S_OK;
}

STDMETHODIMP node_object::SetFlag(ULONG bits, VARIANT_BOOL on) {
    data_guard hold(data_lock());
    // Any nonzero value counts as on. With flags 5 and bits 4, on leaves 5 and off gives 1.
    if (on != VARIANT_FALSE)
        node_->flags |= bits;
    else
        node_->flags &= ~bits;
    return S_OK;
}

// The bytes belong to the node and stay valid until its value changes.
STDMETHODIMP node_object::GetString(const BYTE** bytes, ULONG* length) {
    if (!bytes || !length) return E_POINTER;
    data_guard hold(data_lock());
    if (node_->kind != node_kind::bytes) {
        *bytes = nullptr;
        *length = 0;
        return E_UNEXPECTED;
    }
    *bytes = reinterpret_cast<const BYTE*>(node_->bytes.data());
    *length = static_cast<ULONG>(node_->bytes.size());
    return S_OK;
}

STDMETHODIMP node_object::SetString(const BYTE* bytes, ULONG length) {
    if (!bytes && length) return E_POINTER;
    return guarded([&] {
        node fresh;
        fresh.kind = node_kind::bytes;
        // Null with length 0 is allowed and gives an empty byte string, which is not the same as
        // an empty node.
        if (length) fresh.bytes.assign(reinterpret_cast<const char*>(bytes), length);
        data_guard hold(data_lock());
        node_->take_content(fresh);
        return S_OK;
    });
}

STDMETHODIMP node_object::SetWString(LPCWSTR text) {
    if (!text) return E_POINTER;
    return guarded([&] {
        node fresh;
        fresh.value->bstrVal = SysAllocString(text);
        if (!fresh.value->bstrVal) return E_OUTOFMEMORY;
        // Set only once the string exists, so a failed allocation leaves fresh an empty VARIANT to
        // destroy.
        fresh.value->vt = VT_BSTR;
        fresh.kind = node_kind::value;
        data_guard hold(data_lock());
        node_->take_content(fresh);
        return S_OK;
    });
}

STDMETHODIMP node_object::IsEqual(const BYTE* bytes, ULONG length) {
    if (!bytes && length) return E_POINTER;
    data_guard hold(data_lock());
    if (node_->kind != node_kind::bytes || node_->bytes.size() != length) return S_FALSE;
    // Sizes are equal here, so memcmp stays inside both buffers; length 0 skips it because bytes
    // may be null.
    return length == 0 || std::memcmp(node_->bytes.data(), bytes, length) == 0 ? S_OK : S_FALSE;
}

// An empty node becomes a record; a record answers the field, appending it when absent. A node
// holding a value or an array has no fields.
STDMETHODIMP node_object::GetChild(const char* key, VARIANT* child) {
    if (!child) return E_POINTER;
    VariantInit(child);
    if (!key) return E_POINTER;
    return guarded([&] {
        // Held across search and append, so two threads asking for the same new name get one
        // field.
        data_guard hold(data_lock());
        if (node_->kind == node_kind::empty) node_->kind = node_kind::record;
        if (node_->kind != node_kind::record) return E_UNEXPECTED;
        for (const auto& f : node_->fields)
            if (f.name == key) return hand_out(f.value, child);
        // The new field's node is empty and is encoded with type "empty" until something is put in
        // it.
        node_->fields.push_back({key, std::make_shared<node>()});
        return hand_out(node_->fields.back().value, child);
    });
}

}  // namespace zq_data
