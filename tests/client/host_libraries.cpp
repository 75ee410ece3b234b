/*
 * Loads a DLL from the test folder, creates its objects through its own exports, and wraps the
 * record interface in small helpers. The setters reach a child node through field() and leave the
 * record's value alone when no node comes back. encoded() turns a whole record into text that a
 * test can compare or print.
 */
#include "host_libraries.h"
#include <cstdio>

std::string utf8(const wchar_t* text) { return text ? utf8(std::wstring(text)) : "(null)"; }

host_library::host_library(const wchar_t* file) : module_(LoadLibraryW((test_folder() + file).c_str())) {
    // With no module both function pointers stay null, so loaded() is false and create() and
    // can_unload_now() return E_UNEXPECTED.
    if (!module_) return;
    get_class_object_ = com::find_get_class_object(module_.get());
    can_unload_now_ = com::find_can_unload_now(module_.get());
}

HRESULT host_library::create(REFCLSID clsid, REFIID iid, void** out) const {
    *out = nullptr;
    if (!get_class_object_) return E_UNEXPECTED;
    return com::create_from_library(module_.get(), clsid, iid, out);
}

HRESULT host_library::can_unload_now() const { return can_unload_now_ ? can_unload_now_() : E_UNEXPECTED; }

com::com_ptr<IZqDataObject> data_library::new_record() const {
    com::com_ptr<IZqDataObject> record;
    create(CLSID_ZqDataObject, IID_IZqDataObject, record.put_void());
    return record;
}

com::com_ptr<IZqDataObject> field(IZqDataObject* record, const char* name) {
    VARIANT child;
    VariantInit(&child);
    com::com_ptr<IZqDataObject> node;
    if (SUCCEEDED(record->GetChild(name, &child)) && V_VT(&child) == VT_DISPATCH && V_DISPATCH(&child))
        V_DISPATCH(&child)->QueryInterface(IID_IZqDataObject, node.put_void());
    // Releases the reference held by the variant; node keeps its own from QueryInterface.
    VariantClear(&child);
    return node;
}

void set_string(IZqDataObject* record, const char* name, const std::string& bytes) {
    if (auto node = field(record, name))
        node->SetString(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<ULONG>(bytes.size()));
}

void set_uint32(IZqDataObject* record, const char* name, ULONG value) {
    if (auto node = field(record, name)) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_UI4;
        V_UI4(&v) = value;
        node->PutValue(v);
    }
}

std::string encoded(IZqDataObject* record) {
    com::unique_cotaskmem_ptr<char> json;
    HRESULT hr = record->EncodeJson(json.put());
    std::string out;
    if (SUCCEEDED(hr) && json) {
        out = json.get();
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "<failed 0x%08lx>", static_cast<unsigned long>(hr));
        out = text;
    }
    return out;
}

// Takes no reference: the caller must keep the object alive while the variant is in use and must
// not VariantClear it. A null pointer gives VT_EMPTY.
VARIANT lent(IDispatch* pointer) {
    VARIANT v;
    VariantInit(&v);
    if (pointer) {
        V_VT(&v) = VT_DISPATCH;
        V_DISPATCH(&v) = pointer;
    }
    return v;
}
