/*
 * Slots that hold a reference form a linked list through the slots themselves, so tracking them
 * needs no allocation.
 */
#include "type_info_slot.h"

namespace com {
namespace {

type_info_slot* held = nullptr;

}  // namespace

type_info_slot::~type_info_slot() { release(); }

void type_info_slot::hold(ITypeInfo* info) {
    release();
    if (!info) return;
    info_ = com_ptr<ITypeInfo>(info, false);
    next_held_ = held;
    held = this;
}

// The slot leaves the list before its reference goes, which also lets the loop in
// release_type_info_slots() end.
void type_info_slot::release() {
    if (!info_) return;
    for (type_info_slot** link = &held; *link; link = &(*link)->next_held_)
        if (*link == this) {
            *link = next_held_;
            break;
        }
    next_held_ = nullptr;
    info_.reset();
}

void release_type_info_slots() {
    while (held) held->release();
}

}  // namespace com
