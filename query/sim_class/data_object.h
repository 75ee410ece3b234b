// The add-in's wrapper over one node of the host's data-object library (zq_data.dll).
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <cstdint>
#include <string>
#include "com/com_ptr.h"
#include "host_interfaces.h"

namespace zq::sim_class {

// Holds one reference to a node, or none (an empty wrapper). Every operation on an empty wrapper
// does nothing and reports failure where it has a result. Moved, never copied.
class zq_data_object {
public:
    zq_data_object() = default;
    zq_data_object(zq_data_object&&) noexcept = default;
    zq_data_object& operator=(zq_data_object&&) noexcept = default;
    zq_data_object(const zq_data_object&) = delete;
    zq_data_object& operator=(const zq_data_object&) = delete;

    // A new empty node of the library held in zq_data_library; empty when none could be made.
    bool create();
    // The node interface of p; empty when p is null or lacks it.
    bool attach(IUnknown* p);
    // A new node holding a copy of value (VT_ERROR with the failure code when it cannot be copied).
    bool from_variant(const VARIANT& value);

    // The field key of this record, added at the end when absent. A field the library answers
    // with a plain value comes back as a detached node: setting it changes nothing in the record.
    zq_data_object child(const char* key) const;
    zq_data_object child(const std::string& key) const { return child(key.c_str()); }
    // The element record of this array field.
    zq_data_object item_template() const;

    void set_uint8(uint8_t value) const;
    void set_uint16(uint16_t value) const;
    void set_uint32(uint32_t value) const;
    void set_uint64(uint64_t value) const;
    void set_string(const std::string& bytes) const;
    void set_wstring(const std::wstring& text) const;

    // A copy of the node's string bytes; empty when it holds none or memory runs out.
    std::string get_string() const noexcept;
    bool equals(const char* text) const;
    bool set_mode(uint8_t mode) const;
    HRESULT set_flag(uint32_t bits, bool on) const;

    // VT_DISPATCH with the node pointer (null for an empty wrapper) and no reference of its own:
    // valid while this wrapper holds the node, and never to be cleared by the receiver.
    VARIANT as_variant() const;

    bool empty() const { return !node_; }
    IZqDataObject* get() const { return node_.get(); }
    void reset() { node_.reset(); }

private:
    void put(const VARIANT& value) const;

    com::com_ptr<IZqDataObject> node_;
};

}  // namespace zq::sim_class
