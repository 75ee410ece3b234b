/*
 * Provides the class object of a test double from static storage. double_class_object checks the
 * class and hands out the factory, whose CreateInstance forwards to the create function stored
 * beside the interface. Both log the call before checking anything, so refused requests are
 * recorded too.
 */
#define COBJMACROS
#define CONST_VTABLE
#include "double_factory.h"
#include "call_log.h"

static inline struct double_factory* impl_from_IClassFactory(IClassFactory* iface) {
    return CONTAINING_RECORD(iface, struct double_factory, IClassFactory_iface);
}

static HRESULT WINAPI factory_QueryInterface(IClassFactory* iface, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IClassFactory)) {
        *out = iface;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

/* The factory is never freed, so the counts are constants and factory_QueryInterface can hand out
   the pointer without AddRef. LockServer has nothing to count either. */
static ULONG WINAPI factory_AddRef(IClassFactory* iface) { return 2; }

static ULONG WINAPI factory_Release(IClassFactory* iface) { return 1; }

static HRESULT WINAPI factory_CreateInstance(IClassFactory* iface, IUnknown* outer, REFIID riid, void** out) {
    call_log("CreateInstance");
    *out = NULL;
    if (outer) return CLASS_E_NOAGGREGATION;
    return impl_from_IClassFactory(iface)->create(riid, out);
}

static HRESULT WINAPI factory_LockServer(IClassFactory* iface, BOOL lock) { return S_OK; }

const IClassFactoryVtbl double_factory_vtbl = {
    factory_QueryInterface, factory_AddRef, factory_Release, factory_CreateInstance, factory_LockServer,
};

HRESULT double_class_object(struct double_factory* factory, REFCLSID expected, REFCLSID clsid, REFIID riid,
                            void** out) {
    call_log("DllGetClassObject");
    *out = NULL;
    if (!IsEqualCLSID(clsid, expected)) return CLASS_E_CLASSNOTAVAILABLE;
    return IClassFactory_QueryInterface(&factory->IClassFactory_iface, riid, out);
}
