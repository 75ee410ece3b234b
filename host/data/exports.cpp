// zq_data.dll's exports: the class object of CLSID_ZqDataObject and the unload check.
#include <new>
#include "module_count.h"
#include "node_object.h"

namespace zq_data {
namespace {

volatile LONG locks = 0;

// The one class object, a static: each reference handed out holds the library.
class node_factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { lock_module(); return 2; }
    STDMETHODIMP_(ULONG) Release() override { unlock_module(); return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return node_object::create_root(iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) lock_module(); else unlock_module();
        return S_OK;
    }
};

node_factory factory;

}  // namespace

void lock_module() { InterlockedIncrement(&locks); }
void unlock_module() { InterlockedDecrement(&locks); }
LONG module_locks() { return locks; }

}  // namespace zq_data

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_ZqDataObject)) return CLASS_E_CLASSNOTAVAILABLE;
    return zq_data::factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return zq_data::module_locks() == 0 ? S_OK : S_FALSE; }
