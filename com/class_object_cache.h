// The object map of one class: its class object, made on the first request and kept until the
// module unloads.
#pragma once
#include <unknwn.h>
#include "class_factory.h"
#include "com_ptr.h"
#include "critical_section.h"

namespace com {

// Serves one CLSID from a single class_factory, made lazily. get turns away other CLSIDs, creates
// the factory under the lock if there is none yet, then lets the factory answer for the requested
// interface.
template <class T, HRESULT (*Create)(IUnknown*, REFIID, void**) = &create_instance<T>>
class class_object_cache {
public:
    explicit class_object_cache(const CLSID& clsid) : clsid_(clsid) {}
    class_object_cache(const class_object_cache&) = delete;
    class_object_cache& operator=(const class_object_cache&) = delete;

    const CLSID& clsid() const { return clsid_; }

    HRESULT get(REFCLSID clsid, REFIID iid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualCLSID(clsid, clsid_)) return CLASS_E_CLASSNOTAVAILABLE;
        {
            lock_guard hold(guard_);
            if (!factory_) {
                auto* made = new (std::nothrow) class_factory<T, Create>();
                if (!made) return E_OUTOFMEMORY;
                // This reference raises the factory's count from 0 to 1, which leaves the module
                // unlocked; a reference handed out makes it 2 and locks it.
                factory_ = com_ptr<IClassFactory>(made);
            }
        }
        // Runs outside the lock: once set, factory_ is not replaced by later calls.
        return factory_->QueryInterface(iid, out);
    }

private:
    critical_section guard_;
    CLSID clsid_;
    com_ptr<IClassFactory> factory_;
};

}  // namespace com
