/*
 * A client module that records every call it receives. Start answers with the HRESULT that the
 * environment variable HOLLET_START_RESULT gives in hexadecimal (S_OK when unset); QueryObject
 * hands out the module itself for IID_IUnknown, a context object for IID_IZqClientContext when
 * HOLLET_CLIENT_CONTEXT is set (recording "context made" and "context destroyed"), and nothing
 * for any other interface: never a queue client.
 */
#define COBJMACROS
#define CONST_VTABLE
#include <windows.h>
#include <stdlib.h>
#include "host_interfaces.h"
#include "call_log.h"
#include "double_factory.h"

/* Allocated by create_module and freed by the Release that brings ref to 0. */
struct client_module {
    IZqClientModule IZqClientModule_iface;
    LONG ref;
};

static inline struct client_module* impl_from_IZqClientModule(IZqClientModule* iface) {
    return CONTAINING_RECORD(iface, struct client_module, IZqClientModule_iface);
}

static HRESULT WINAPI module_QueryInterface(IZqClientModule* iface, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IZqClientModule)) {
        *out = iface;
        IZqClientModule_AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI module_AddRef(IZqClientModule* iface) {
    return InterlockedIncrement(&impl_from_IZqClientModule(iface)->ref);
}

static ULONG WINAPI module_Release(IZqClientModule* iface) {
    struct client_module* module = impl_from_IZqClientModule(iface);
    ULONG ref = InterlockedDecrement(&module->ref);
    if (!ref) {
        /* Written before the memory is freed; a log without this line shows that a reference is
           still held. */
        call_log("destroyed");
        HeapFree(GetProcessHeap(), 0, module);
    }
    return ref;
}

/* Fills all four reserved slots of the vtable, so the log tells that one was called but not which. */
static HRESULT WINAPI module_Reserved(IZqClientModule* iface) {
    call_log("reserved slot");
    return E_NOTIMPL;
}

static HRESULT WINAPI module_Start(IZqClientModule* iface, LONG first, LONG second) {
    char text[16];
    HRESULT hr = S_OK;
    if (GetEnvironmentVariableA("HOLLET_START_RESULT", text, sizeof(text)))
        hr = (HRESULT)strtoul(text, NULL, 16);
    call_log("Start %ld %ld", first, second);
    return hr;
}

static HRESULT WINAPI module_Stop(IZqClientModule* iface) {
    call_log("Stop");
    return S_OK;
}

/* Has its own count and holds no reference to the module, so either can outlive the other. */
struct client_context {
    IZqClientContext IZqClientContext_iface;
    LONG ref;
};

static inline struct client_context* impl_from_IZqClientContext(IZqClientContext* iface) {
    return CONTAINING_RECORD(iface, struct client_context, IZqClientContext_iface);
}

static HRESULT WINAPI context_QueryInterface(IZqClientContext* iface, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IZqClientContext)) {
        *out = iface;
        IZqClientContext_AddRef(iface);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG WINAPI context_AddRef(IZqClientContext* iface) {
    return InterlockedIncrement(&impl_from_IZqClientContext(iface)->ref);
}

static ULONG WINAPI context_Release(IZqClientContext* iface) {
    struct client_context* context = impl_from_IZqClientContext(iface);
    ULONG ref = InterlockedDecrement(&context->ref);
    if (!ref) {
        call_log("context destroyed");
        HeapFree(GetProcessHeap(), 0, context);
    }
    return ref;
}

static const IZqClientContextVtbl context_vtbl = {
    context_QueryInterface,
    context_AddRef,
    context_Release,
};

static HRESULT make_context(void** out) {
    struct client_context* context;
    if (!(context = HeapAlloc(GetProcessHeap(), 0, sizeof(*context)))) return E_OUTOFMEMORY;
    context->IZqClientContext_iface.lpVtbl = &context_vtbl;
    /* This first reference goes straight to the caller. No QueryInterface is needed, as
       module_QueryObject has already compared the interface. */
    context->ref = 1;
    call_log("context made");
    *out = &context->IZqClientContext_iface;
    return S_OK;
}

/* The object asked for is neither checked nor logged; the interface alone decides the answer. */
static HRESULT WINAPI module_QueryObject(IZqClientModule* iface, REFGUID object, REFIID riid, void** out) {
    call_log("QueryObject");
    if (IsEqualIID(riid, &IID_IUnknown)) {
        *out = iface;
        /* The caller gets a reference to the module itself, so the module is not destroyed until
           that one is released too. */
        IZqClientModule_AddRef(iface);
        return S_OK;
    }
    /* Without a buffer the call returns the size needed, which is not 0 for a variable that is
       set. Its value does not matter. */
    if (IsEqualIID(riid, &IID_IZqClientContext) && GetEnvironmentVariableA("HOLLET_CLIENT_CONTEXT", NULL, 0))
        return make_context(out);
    *out = NULL;
    return E_NOINTERFACE;
}

/* The order is the interface's binary layout: the three IUnknown methods, four reserved slots,
   then the module's own methods. Moving an entry would send callers to the wrong function. */
static const IZqClientModuleVtbl module_vtbl = {
    module_QueryInterface, module_AddRef,   module_Release, module_Reserved, module_Reserved,
    module_Reserved,       module_Reserved, module_Start,   module_Stop,     module_QueryObject,
};

static HRESULT create_module(REFIID riid, void** out) {
    struct client_module* module;
    HRESULT hr;
    if (!(module = HeapAlloc(GetProcessHeap(), 0, sizeof(*module)))) return E_OUTOFMEMORY;
    module->IZqClientModule_iface.lpVtbl = &module_vtbl;
    /* The creator's own reference. QueryInterface raises the count to 2 and the Release below
       leaves the caller's 1. If the interface is refused, that Release brings the count to 0, so
       the log shows "destroyed" and nothing leaks. */
    module->ref = 1;
    hr = IZqClientModule_QueryInterface(&module->IZqClientModule_iface, riid, out);
    IZqClientModule_Release(&module->IZqClientModule_iface);
    return hr;
}

static struct double_factory factory = {{&double_factory_vtbl}, create_module};

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return double_class_object(&factory, &CLSID_ZqClientModule, clsid, riid, out);
}

HRESULT WINAPI DllCanUnloadNow(void) {
    call_log("DllCanUnloadNow");
    /* Asks COM to keep the library loaded, whether or not objects are alive. */
    return S_FALSE;
}

/* As reserved is not looked at, "detach" is recorded both when the library is freed and when the
   process ends. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        call_log("attach");
    else if (reason == DLL_PROCESS_DETACH)
        call_log("detach");
    return TRUE;
}
