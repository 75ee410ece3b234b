/*
 * Empties, moves and merges data nodes, swapping storage instead of copying it, so a source gives
 * up what its target takes.
 */
#include "node.h"
#include <utility>

namespace zq_data {

std::recursive_mutex& data_lock() {
    static std::recursive_mutex lock;
    return lock;
}

void node::clear_content() {
    kind = node_kind::empty;
    value.clear();
    bytes.clear();
    fields.clear();
    element.reset();
    items.clear();
}

void node::take_content(node& source) {
    // Cleared first, so that the swaps leave the source empty.
    clear_content();
    kind = std::exchange(source.kind, node_kind::empty);
    std::swap(*value.get(), *source.value.get());
    bytes.swap(source.bytes);
    fields.swap(source.fields);
    element.swap(source.element);
    items.swap(source.items);
}

node* node::find(const std::string& name) {
    for (auto& f : fields)
        if (f.name == name) return f.value.get();
    return nullptr;
}

// Fields absent from the source stay: {a:1, b:2} filled from {b:3, c:4} becomes {a:1, b:3, c:4}.
void node::fill_record(node& source) {
    for (auto& f : source.fields) fill_field(f);
}

void node::fill_field(field& f) {
    node* existing = find(f.name);
    if (!existing) {
        fields.push_back(std::move(f));
        return;
    }
    node& from = *f.value;
    // Copied here for every kind, since take_content leaves flags alone.
    existing->flags = from.flags;
    if (existing->kind == node_kind::record && from.kind == node_kind::record)
        existing->fill_record(from);
    else if (existing->kind == node_kind::array && from.kind == node_kind::array)
        existing->items.swap(from.items);
    else
        existing->take_content(from);
}

}  // namespace zq_data
