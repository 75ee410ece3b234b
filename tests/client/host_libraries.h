// The real zq_client.dll and zq_data.dll, loaded from the folder of the test executable (the
// build's bin folder) and used as the add-in uses them: through DllGetClassObject, unregistered.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <string>
#include "com/com_ptr.h"
#include "com/library_exports.h"
#include "com/unique_handle.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_folder.h"
#include "tests/support/utf8.h"
#include "host_interfaces.h"

// UTF-8 of text, for messages; "(null)" for null.
std::string utf8(const wchar_t* text);

class host_library {
public:
    explicit host_library(const wchar_t* file);
    host_library(const host_library&) = delete;
    host_library& operator=(const host_library&) = delete;

    bool loaded() const { return module_ && get_class_object_; }
    HMODULE module() const { return module_.get(); }
    // CreateInstance of clsid's class object, asked for iid.
    HRESULT create(REFCLSID clsid, REFIID iid, void** out) const;
    HRESULT can_unload_now() const;

private:
    com::unique_module module_;
    com::get_class_object_fn get_class_object_ = nullptr;
    com::can_unload_now_fn can_unload_now_ = nullptr;
};

// Records of zq_data.dll.
class data_library : public host_library {
public:
    data_library() : host_library(L"zq_data.dll") {}

    com::com_ptr<IZqDataObject> new_record() const;
};

// The field `name` of record, made when absent.
com::com_ptr<IZqDataObject> field(IZqDataObject* record, const char* name);
void set_string(IZqDataObject* record, const char* name, const std::string& bytes);
void set_uint32(IZqDataObject* record, const char* name, ULONG value);
// The record's wire form, or "<failed 0x...>" when it does not encode.
std::string encoded(IZqDataObject* record);

// A VARIANT lending pointer for a call, as the add-in passes its records.
VARIANT lent(IDispatch* pointer);
