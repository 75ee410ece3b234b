// The data of a record tree, apart from the COM objects that stand for its nodes.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "wire_json_platform.h"

namespace zq_data {

class node_object;

enum class node_kind { empty, value, bytes, record, array };

struct node;
using node_ptr = std::shared_ptr<node>;

struct field {
    std::string name;
    node_ptr value;
};

struct node {
    node_kind kind = node_kind::empty;
    com::variant value;           // value: a number (VT_UI1..VT_UI8), a wide string (VT_BSTR), as put
    std::string bytes;            // bytes: a byte string of explicit length
    std::vector<field> fields;    // record: in creation order
    node_ptr element;             // array: the element record, the same one for the array's life
    std::vector<node_ptr> items;  // array: its items, each a record
    ULONG flags = 0;
    BYTE mode = 0;
    node_object* handle = nullptr;  // the COM object standing for this node while one lives

    // Drops the payload; the node becomes empty. Flags, mode and handle stay.
    void clear_content();
    // Takes kind and payload from source, which is left empty.
    void take_content(node& source);
    // The field of that name in this record, or null.
    node* find(const std::string& name);
    // Fills this record from source, level by level, consuming source: a field this record has
    // takes source's flags, type and value (records are filled in turn, an array's items are
    // replaced); a field it lacks is appended; fields source lacks keep theirs.
    void fill_record(node& source);
    // The same for one field of a source record.
    void fill_field(field& source);
};

// One lock guards the data of every tree, so nodes can be used from any thread. Recursive: clearing
// a value may release an object whose last release comes back into this library.
std::recursive_mutex& data_lock();
using data_guard = std::lock_guard<std::recursive_mutex>;

}  // namespace zq_data
