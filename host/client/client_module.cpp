#include "client_module.h"
#include "client_context.h"
#include "queue_client.h"

const com::interface_entry<CZqClientModule> CZqClientModule::interface_map[1] = {
    {&IID_IZqClientModule, [](CZqClientModule* o) -> IUnknown* { return static_cast<IZqClientModule*>(o); }},
};

// The two numbers carry nothing this module needs; a second Start is harmless.
STDMETHODIMP CZqClientModule::Start(LONG, LONG) {
    if (started_) return S_FALSE;
    started_ = true;
    return S_OK;
}

// Objects already handed out keep working; only new ones are refused.
STDMETHODIMP CZqClientModule::Stop() {
    if (!started_) return S_FALSE;
    started_ = false;
    return S_OK;
}

// The queue client class id makes a queue client; any other GUID names the identity of a queue
// client and makes a context object for it.
STDMETHODIMP CZqClientModule::QueryObject(REFGUID object, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!started_) return E_UNEXPECTED;
    if (IsEqualGUID(object, CLSID_ZqQueueClient))
        return com::create_instance<CZqQueueClient>(nullptr, iid, out);
    return CZqClientContext::create(object, iid, out);
}
