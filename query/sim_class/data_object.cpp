/*
 * Wraps one node of the data-object library, so that callers can build and read records without
 * handling VARIANTs or references. A node comes from create, attach or from_variant, each of which
 * first drops the one held before. The numeric setters fill a VARIANT of the exact width and pass
 * through put, while strings go to the node directly.
 */
#include "data_object.h"
#include <cstring>
#include "com/variant.h"
#include "library_slot.h"

namespace zq::sim_class {

bool zq_data_object::create() {
    reset();
    zq_data_library.create_object(CLSID_ZqDataObject, IID_IZqDataObject, node_.put_void());
    return !empty();
}

bool zq_data_object::attach(IUnknown* p) {
    reset();
    // QueryInterface adds a reference that belongs to this wrapper, so the node outlives the
    // VARIANT that p came from, such as out in child.
    if (p) p->QueryInterface(IID_IZqDataObject, node_.put_void());
    return !empty();
}

bool zq_data_object::from_variant(const VARIANT& value) {
    if (!create()) return false;
    com::variant copy;
    HRESULT hr = VariantCopy(copy.get(), const_cast<VARIANT*>(&value));
    // The failure travels as the value: a copy that fails with E_OUTOFMEMORY puts VT_ERROR with
    // that code into the node. The result is still true, because it tells only whether a node was
    // made.
    if (FAILED(hr)) {
        copy.clear();
        copy->vt = VT_ERROR;
        copy->scode = hr;
    }
    put(*copy.get());
    return true;
}

zq_data_object zq_data_object::child(const char* key) const {
    zq_data_object field;
    if (empty() || !key) return field;
    com::variant out;
    node_->GetChild(key, out.get());
    // An answer that is itself a node is attached, so setters on the result reach that node. A
    // plain value, say VT_UI4 holding 5, is copied into a new node so that the caller can read it
    // the same way.
    if (out->vt == VT_DISPATCH)
        field.attach(out->pdispVal);
    else
        field.from_variant(*out.get());
    return field;
}

zq_data_object zq_data_object::item_template() const {
    zq_data_object element;
    if (empty()) return element;
    com::variant out;
    node_->GetItemTemplate(out.get());
    if (out->vt == VT_DISPATCH) element.attach(out->pdispVal);
    return element;
}

// The node copies what it keeps; the caller's VARIANT stays the caller's to clear.
void zq_data_object::put(const VARIANT& value) const {
    if (!empty()) node_->PutValue(value);
}

void zq_data_object::set_uint8(uint8_t value) const {
    com::variant v;
    v->vt = VT_UI1;
    v->bVal = value;
    put(*v.get());
}

void zq_data_object::set_uint16(uint16_t value) const {
    com::variant v;
    v->vt = VT_UI2;
    v->uiVal = value;
    put(*v.get());
}

void zq_data_object::set_uint32(uint32_t value) const {
    com::variant v;
    v->vt = VT_UI4;
    v->ulVal = value;
    put(*v.get());
}

void zq_data_object::set_uint64(uint64_t value) const {
    com::variant v;
    v->vt = VT_UI8;
    v->ullVal = value;
    put(*v.get());
}

void zq_data_object::set_string(const std::string& bytes) const {
    if (empty()) return;
    node_->SetString(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<ULONG>(bytes.size()));
}

void zq_data_object::set_wstring(const std::wstring& text) const {
    if (!empty()) node_->SetWString(text.c_str());
}

std::string zq_data_object::get_string() const noexcept {
    if (empty()) return {};
    const BYTE* bytes = nullptr;
    ULONG length = 0;
    if (FAILED(node_->GetString(&bytes, &length)) || !bytes) return {};
    // The function is noexcept, so a failed allocation in the copy must be caught here or it would
    // end the process.
    try {
        return std::string(reinterpret_cast<const char*>(bytes), length);
    } catch (...) {
        return {};
    }
}

bool zq_data_object::equals(const char* text) const {
    if (empty() || !text) return false;
    // Success codes other than S_OK count as unequal. The terminating zero is left out of the
    // length, so equals("") compares against 0 bytes, which is how link_for tests for an empty
    // gcid.
    return node_->IsEqual(reinterpret_cast<const BYTE*>(text), static_cast<ULONG>(std::strlen(text))) == S_OK;
}

bool zq_data_object::set_mode(uint8_t mode) const { return !empty() && node_->SetMode(mode) == S_OK; }

HRESULT zq_data_object::set_flag(uint32_t bits, bool on) const {
    if (empty()) return E_POINTER;
    return node_->SetFlag(bits, on ? VARIANT_TRUE : VARIANT_FALSE);
}

VARIANT zq_data_object::as_variant() const {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = node_.get();
    return v;
}

}  // namespace zq::sim_class
