/*
 * Records each Invoke in calls and then passes the same record to on_call, so a test can check
 * afterwards what arrived or react while the event is still being delivered. The object starts
 * with one reference, which belongs to the caller of create, and deletes itself when Release takes
 * the count to zero. The count and the vector have no lock, so calls on one sink must not overlap.
 */
#include "result_sink.h"
#include "host_interfaces.h"

result_sink* result_sink::create(bool answers_event_interface) {
    return new result_sink(answers_event_interface);
}

size_t result_sink::count_for(LONG cookie) const {
    size_t n = 0;
    for (const auto& c : calls) n += c.cookie == cookie;
    return n;
}

STDMETHODIMP result_sink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        (answers_event_interface_ && IsEqualIID(iid, DIID__IZqQueueClientEvents))) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) result_sink::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP result_sink::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

STDMETHODIMP result_sink::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    *out = nullptr;
    return E_NOTIMPL;
}

// DISPPARAMS hold the arguments last first: rgvarg[3] is the first declared parameter.
STDMETHODIMP result_sink::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                 EXCEPINFO*, UINT*) {
    sink_call call;
    call.dispid = id;
    call.thread = GetCurrentThreadId();
    call.argument_count = params ? params->cArgs : 0;
    // Any other shape of call is still recorded, with its argument count but with empty types and
    // zero values.
    if (params && params->cArgs == 4 && params->cNamedArgs == 0 && (flags & DISPATCH_METHOD)) {
        for (int i = 0; i < 4; ++i) call.types[i] = V_VT(&params->rgvarg[3 - i]);
        const VARIANT* a = params->rgvarg;
        // An argument of an unexpected type leaves its field at the default, while types still
        // shows what came.
        if (V_VT(&a[3]) == VT_I4) call.result = V_I4(&a[3]);
        if (V_VT(&a[2]) == VT_I4) call.cookie = V_I4(&a[2]);
        if (V_VT(&a[1]) == VT_DISPATCH) call.request = V_DISPATCH(&a[1]);
        if (V_VT(&a[0]) == VT_DISPATCH) call.answer = V_DISPATCH(&a[0]);
    }
    calls.push_back(call);
    AddRef();  // on_call may drop the test's own reference, or pump more events in
    if (on_call) on_call(call);
    Release();
    return S_OK;
}
