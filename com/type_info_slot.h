// Type information a module keeps between calls (a COM pointer into oleaut32), and the one way
// every such reference goes before the module may unload.
//
// A slot lives as long as the module (a static of it); once it holds a reference it is on the
// module's list of held slots until release_type_info_slots() empties them all, which the
// module's teardown calls where it may call out. Left to the slot's own destructor, the
// reference would go at DLL_PROCESS_DETACH, into oleaut32 under the loader lock: when it is the
// last one, oleaut32 frees the type library there and takes its own locks.
#pragma once
#include <oaidl.h>
#include "com_ptr.h"

namespace com {

class type_info_slot {
public:
    constexpr type_info_slot() = default;
    type_info_slot(const type_info_slot&) = delete;
    type_info_slot& operator=(const type_info_slot&) = delete;
    ~type_info_slot();

    ITypeInfo* get() const { return info_.get(); }
    // Takes over the caller's reference, in place of any held.
    void hold(ITypeInfo* info);
    void release();

private:
    com_ptr<ITypeInfo> info_;
    type_info_slot* next_held_ = nullptr;
};

// Releases the reference of every slot that holds one. On the host's thread, like every call that
// fills a slot.
void release_type_info_slots();

}  // namespace com
