/*
 * zq_nodeident.dll: one class, CLSID_ZqNodeIdent, whose IZqNodeIdent::GetPeerId writes the
 * identity text of this machine for a selector.
 */
#define COBJMACROS
#define CONST_VTABLE
#include <windows.h>
#include "host_interfaces.h"
#include "machine_identity.h"

/* Live objects and server locks; the library may be unloaded at 0. */
static LONG module_users;

/* A heap object that begins life with one reference, held by its creator, and is freed by the
   Release that brings ref to 0. */
struct node_ident {
    IZqNodeIdent IZqNodeIdent_iface;
    LONG ref;
};

/* Gets from the interface pointer a caller holds back to the structure around it by subtracting
   the member's offset, so iface must point into a node_ident. */
static inline struct node_ident* impl_from_IZqNodeIdent(IZqNodeIdent* iface) {
    return CONTAINING_RECORD(iface, struct node_ident, IZqNodeIdent_iface);
}

static HRESULT WINAPI node_ident_QueryInterface(IZqNodeIdent* iface, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IZqNodeIdent)) {
        *out = iface;
        /* The pointer handed out carries its own reference, which the caller must release. */
        IZqNodeIdent_AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI node_ident_AddRef(IZqNodeIdent* iface) {
    struct node_ident* ident = impl_from_IZqNodeIdent(iface);
    return InterlockedIncrement(&ident->ref);
}

static ULONG WINAPI node_ident_Release(IZqNodeIdent* iface) {
    struct node_ident* ident = impl_from_IZqNodeIdent(iface);
    /* The new count is kept in a local because ident may be freed before the return. The module
       count drops only after the free, so the object counts as live until its memory is gone. */
    ULONG ref = InterlockedDecrement(&ident->ref);
    if (!ref) {
        HeapFree(GetProcessHeap(), 0, ident);
        InterlockedDecrement(&module_users);
    }
    return ref;
}

/* On entry *length is the room in buffer; on success it is the count of bytes written. The text
   is NUL-terminated when there is room for it. */
static HRESULT WINAPI node_ident_GetPeerId(IZqNodeIdent* iface, LONG selector, BYTE* buffer, LONG* length) {
    char text[MACHINE_IDENTITY_LENGTH + 1];

    if (!buffer || !length) return E_POINTER;
    /* A room of 10, say, leaves buffer untouched, sets *length to 16 and fails, so the caller can
       retry with the size it was told. */
    if (*length < MACHINE_IDENTITY_LENGTH) {
        *length = MACHINE_IDENTITY_LENGTH;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    /* The text goes through a local array because machine_identity writes 17 bytes, while the
       caller may have room for just 16. */
    machine_identity(selector, text);
    memcpy(buffer, text, MACHINE_IDENTITY_LENGTH);
    /* With a room of 16 the text fills the buffer and has no terminator; with 17 or more,
       buffer[16] becomes NUL. The length reported is 16 either way. */
    if (*length > MACHINE_IDENTITY_LENGTH) buffer[MACHINE_IDENTITY_LENGTH] = 0;
    *length = MACHINE_IDENTITY_LENGTH;
    return S_OK;
}

/* COM calls these by position, so their order must match the interface's declaration. */
static const IZqNodeIdentVtbl node_ident_vtbl = {
    node_ident_QueryInterface,
    node_ident_AddRef,
    node_ident_Release,
    node_ident_GetPeerId,
};

/* The class object: static, so its counts only keep COM's rules. */
static HRESULT WINAPI factory_QueryInterface(IClassFactory* iface, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IClassFactory)) {
        *out = iface;
        IClassFactory_AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

/* Fixed answers: 2 here and 1 from Release, never 0, since the static object is not freed. */
static ULONG WINAPI factory_AddRef(IClassFactory* iface) { return 2; }

static ULONG WINAPI factory_Release(IClassFactory* iface) { return 1; }

/* The new object starts at one reference and is counted in module_users before the query. A
   successful query raises it to 2 and the Release below leaves the caller's 1. A refused riid
   leaves it at 1, so the same Release frees the object and takes the module count back. */
static HRESULT WINAPI factory_CreateInstance(IClassFactory* iface, IUnknown* outer, REFIID riid, void** out) {
    struct node_ident* ident;
    HRESULT hr;

    if (!out) return E_POINTER;
    *out = NULL;
    if (outer) return CLASS_E_NOAGGREGATION;
    /* The memory is not zeroed, so each field has to be set before the object is used. */
    if (!(ident = HeapAlloc(GetProcessHeap(), 0, sizeof(*ident)))) return E_OUTOFMEMORY;
    ident->IZqNodeIdent_iface.lpVtbl = &node_ident_vtbl;
    ident->ref = 1;
    InterlockedIncrement(&module_users);

    hr = IZqNodeIdent_QueryInterface(&ident->IZqNodeIdent_iface, riid, out);
    IZqNodeIdent_Release(&ident->IZqNodeIdent_iface);
    return hr;
}

static HRESULT WINAPI factory_LockServer(IClassFactory* iface, BOOL lock) {
    if (lock)
        InterlockedIncrement(&module_users);
    else
        InterlockedDecrement(&module_users);
    return S_OK;
}

static const IClassFactoryVtbl factory_vtbl = {
    factory_QueryInterface, factory_AddRef, factory_Release, factory_CreateInstance, factory_LockServer,
};

static IClassFactory node_ident_factory = {&factory_vtbl};

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualCLSID(rclsid, &CLSID_ZqNodeIdent))
        return IClassFactory_QueryInterface(&node_ident_factory, riid, out);
    *out = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

/* Holding the class object alone does not raise this count; a client that wants the library kept
   loaded has to use LockServer. */
HRESULT WINAPI DllCanUnloadNow(void) { return module_users ? S_FALSE : S_OK; }
