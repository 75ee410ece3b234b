/*
 * Gives MainObj its interface table and its answers to the host. Initialize alone does work,
 * handing the default script environment to RegisterScriptObject inside the exception guard; the
 * other three calls just report success.
 */
#include "main_obj.h"
#include "com/hresult_guard.h"
#include "host/runtime/runtime_api.h"
#include "script/script_object.h"

// IDispatch resolves to the IMainObj base, which carries it.
const com::interface_entry<CMainObj> CMainObj::interface_map[3] = {
    {&IID_IMainObj, [](CMainObj* o) -> IUnknown* { return static_cast<IMainObj*>(o); }},
    {&IID_IDispatch, [](CMainObj* o) -> IUnknown* { return static_cast<IMainObj*>(o); }},
    {&IID_IHostAddin, [](CMainObj* o) -> IUnknown* { return static_cast<IHostAddin*>(o); }},
};

// Attaches the add-in to the host's default script environment. Succeeds even without one.
STDMETHODIMP CMainObj::Initialize(LONG_PTR) {
    return com::hresult_guard([] {
        RegisterScriptObject(ZQLRT_GetEnv(nullptr));
        return S_OK;
    });
}

STDMETHODIMP CMainObj::HostCallA(LONG_PTR) { return S_OK; }
STDMETHODIMP CMainObj::HostCallB() { return S_OK; }
STDMETHODIMP CMainObj::HostCallC(LONG_PTR, LONG_PTR) { return S_OK; }
