// The type library embedded in this module (resource TYPELIB 1): registration and type information.
#pragma once
#include <oaidl.h>
#include "com_ptr.h"
#include "type_info_slot.h"

namespace com {

// Loads the module's own type library from its file, without touching the registry.
HRESULT load_own_type_library(com_ptr<ITypeLib>& out);

HRESULT register_own_type_library();
HRESULT unregister_own_type_library();

// Type information of one interface of the module's type library, loaded on first use and kept
// until the module's teardown (type_info_slot.h).
class type_info_holder {
public:
    explicit constexpr type_info_holder(const IID& iid) : iid_(iid) {}
    HRESULT get(ITypeInfo** out);

private:
    const IID& iid_;
    type_info_slot info_;
};

}  // namespace com
