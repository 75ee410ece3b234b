/*
 * A peer-identity library whose answer the selector chooses, for the cases the real one never
 * gives. Every call is recorded; an entry that breaks the contract (buffer not zero-filled, or a
 * length other than 32) is recorded as such and refused.
 */
#define COBJMACROS
#define CONST_VTABLE
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "host_interfaces.h"
#include "call_log.h"
#include "double_factory.h"

/* The selectors and what each makes GetPeerId do. */
enum {
    REPORTS_40_BYTES = 1, /* fills the buffer and reports 40 */
    EMBEDDED_ZERO = 2,    /* "abc\0def", reports 7 */
    EMPTY = 3,            /* writes "xyz" but reports 0 */
    FAILS = 5,            /* writes "junk", reports 4, returns E_FAIL */
    REPORTS_32_BYTES = 6, /* fills the buffer and reports 32 */
    REPORTS_ALL_ONES = 7, /* fills the buffer and reports 0xFFFFFFFF */
    SUCCEEDS_FALSE = 8,   /* "ok", reports 2, returns S_FALSE */
};                        /* any other selector s: "peer-s" */

struct peer_ident {
    IZqNodeIdent IZqNodeIdent_iface;
    LONG ref;
};

static inline struct peer_ident* impl_from_IZqNodeIdent(IZqNodeIdent* iface) {
    return CONTAINING_RECORD(iface, struct peer_ident, IZqNodeIdent_iface);
}

static HRESULT WINAPI ident_QueryInterface(IZqNodeIdent* iface, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IZqNodeIdent)) {
        *out = iface;
        IZqNodeIdent_AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI ident_AddRef(IZqNodeIdent* iface) {
    return InterlockedIncrement(&impl_from_IZqNodeIdent(iface)->ref);
}

static ULONG WINAPI ident_Release(IZqNodeIdent* iface) {
    struct peer_ident* ident = impl_from_IZqNodeIdent(iface);
    ULONG ref = InterlockedDecrement(&ident->ref);
    if (!ref) {
        call_log("destroyed");
        HeapFree(GetProcessHeap(), 0, ident);
    }
    return ref;
}

static void fill(BYTE* buffer) {
    int i;
    for (i = 0; i < 32; i++) buffer[i] = 'A' + i % 26;
}

static HRESULT WINAPI ident_GetPeerId(IZqNodeIdent* iface, LONG selector, BYTE* buffer, LONG* length) {
    int i;
    call_log("GetPeerId %ld", selector);
    for (i = 0; i < 32; i++)
        if (buffer[i]) break;
    if (i < 32 || *length != 32) {
        call_log("bad entry");
        return E_INVALIDARG;
    }

    switch (selector) {
        case REPORTS_40_BYTES:
            fill(buffer);
            *length = 40;
            return S_OK;
        case EMBEDDED_ZERO:
            memcpy(buffer, "abc\0def", 7);
            *length = 7;
            return S_OK;
        case EMPTY:
            memcpy(buffer, "xyz", 3);
            *length = 0;
            return S_OK;
        case FAILS:
            memcpy(buffer, "junk", 4);
            *length = 4;
            return E_FAIL;
        case REPORTS_32_BYTES:
            fill(buffer);
            *length = 32;
            return S_OK;
        case REPORTS_ALL_ONES:
            fill(buffer);
            *length = -1;
            return S_OK;
        case SUCCEEDS_FALSE:
            memcpy(buffer, "ok", 2);
            *length = 2;
            return S_FALSE;
        default: *length = sprintf((char*)buffer, "peer-%ld", selector); return S_OK;
    }
}

static const IZqNodeIdentVtbl ident_vtbl = {
    ident_QueryInterface,
    ident_AddRef,
    ident_Release,
    ident_GetPeerId,
};

static HRESULT create_ident(REFIID riid, void** out) {
    struct peer_ident* ident;
    HRESULT hr;
    if (!(ident = HeapAlloc(GetProcessHeap(), 0, sizeof(*ident)))) return E_OUTOFMEMORY;
    ident->IZqNodeIdent_iface.lpVtbl = &ident_vtbl;
    ident->ref = 1;
    hr = IZqNodeIdent_QueryInterface(&ident->IZqNodeIdent_iface, riid, out);
    IZqNodeIdent_Release(&ident->IZqNodeIdent_iface);
    return hr;
}

static struct double_factory factory = {{&double_factory_vtbl}, create_ident};

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return double_class_object(&factory, &CLSID_ZqNodeIdent, clsid, riid, out);
}

HRESULT WINAPI DllCanUnloadNow(void) {
    call_log("DllCanUnloadNow");
    return S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        call_log("attach");
    else if (reason == DLL_PROCESS_DETACH)
        call_log("detach");
    return TRUE;
}
