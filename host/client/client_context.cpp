/*
 * Makes a context object that carries one identity GUID and returns it through the interface the
 * caller asks for.
 */
#include "client_context.h"
#include "com/com_ptr.h"

const com::interface_entry<CZqClientContext> CZqClientContext::interface_map[1] = {
    {&IID_IZqClientContext,
     [](CZqClientContext* o) -> IUnknown* { return static_cast<IZqClientContext*>(o); }},
};

HRESULT CZqClientContext::create(const GUID& identity, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) com::object<CZqClientContext>();
    if (!made) return E_OUTOFMEMORY;
    made->identity_ = identity;
    // hold owns the object during the query, so a refused iid leaves none behind.
    com::com_ptr<IZqClientContext> hold(made);
    return hold->QueryInterface(iid, out);
}
