/*
 * Keeps the list of event sinks and calls them with results. Advise stores a sink under a new
 * cookie, Unadvise removes it by that cookie, and fire_result walks a copy of the list, so a sink
 * may advise or unadvise while it is being called. connections_ is used without a lock, so calls
 * must not overlap on different threads.
 */
#include "event_connection_point.h"
#include <oleauto.h>
#include "com/hresult_guard.h"
#include "com/variant.h"
#include "connection_enumerators.h"
#include "host_interfaces.h"

namespace {
constexpr DISPID dispid_on_result = 1;
}

STDMETHODIMP event_connection_point::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // The container's other interfaces are not reachable from here: the point has its own identity
    // and shares only the reference count.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP event_connection_point::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = DIID__IZqQueueClientEvents;
    return S_OK;
}

STDMETHODIMP event_connection_point::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = container_;
    container_->AddRef();
    return S_OK;
}

// The sink must answer for the event interface itself; its pointer for it is called as IDispatch.
STDMETHODIMP event_connection_point::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie) *cookie = 0;
    if (!sink || !cookie) return E_POINTER;
    com::com_ptr<IDispatch> events;
    if (FAILED(sink->QueryInterface(DIID__IZqQueueClientEvents, events.put_void())) || !events)
        return CONNECT_E_CANNOTCONNECT;
    RETURN_IF_FAILED(com::hresult_guard(
        [&] {
            connections_.push_back({next_cookie_, events});
            return S_OK;
        },
        E_OUTOFMEMORY));
    *cookie = next_cookie_;
    // Zero is what a failed Advise leaves in the cookie, so after 0xFFFFFFFF the counter goes to
    // 1.
    if (++next_cookie_ == 0) next_cookie_ = 1;
    return S_OK;
}

STDMETHODIMP event_connection_point::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->cookie != cookie) continue;
        // The last release can run the sink's own code, which may call back into this object.
        // Holding the pointer here puts that off until erase is done.
        com::com_ptr<IDispatch> sink = std::move(it->sink);
        connections_.erase(it);
        return S_OK;  // the sink is released here, after the list no longer names it
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP event_connection_point::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return com::hresult_guard(
        [&] {
            std::vector<CONNECTDATA> list;
            // The list only borrows the sink pointers; the enumerator takes its own references
            // before this call returns.
            for (const auto& c : connections_) list.push_back({c.sink.get(), c.cookie});
            return create_connection_enumerator(list, out);
        },
        E_OUTOFMEMORY);
}

bool event_connection_point::connected(DWORD cookie) const {
    for (const auto& c : connections_)
        if (c.cookie == cookie) return true;
    return false;
}

void event_connection_point::fire_result(LONG result, LONG cookie, IDispatch* request, IDispatch* answer) {
    std::vector<connection> sinks;
    try {
        // The copy holds a reference to each sink, so one that unadvises itself inside its call
        // stays alive until the round ends. If the copy fails, no sink is called.
        sinks = connections_;
    } catch (...) {
        return;
    }
    for (const auto& c : sinks) {
        if (!connected(c.cookie)) continue;  // a sink earlier in the round unadvised this one
        // DISPPARAMS lists the arguments last first. They lend their pointers for the call.
        VARIANT args[4];
        // So args[3] is the first parameter, result, and args[0] the last, answer.
        VariantInit(&args[0]);
        V_VT(&args[0]) = VT_DISPATCH;
        V_DISPATCH(&args[0]) = answer;
        VariantInit(&args[1]);
        V_VT(&args[1]) = VT_DISPATCH;
        V_DISPATCH(&args[1]) = request;
        VariantInit(&args[2]);
        V_VT(&args[2]) = VT_I4;
        // This is the caller's cookie argument, not the connection's cookie tested above.
        V_I4(&args[2]) = cookie;
        VariantInit(&args[3]);
        V_VT(&args[3]) = VT_I4;
        V_I4(&args[3]) = result;
        DISPPARAMS params = {args, nullptr, 4, 0};
        com::variant returned;
        EXCEPINFO exception = {};
        UINT bad_argument = 0;
        // The call's HRESULT is dropped, so a failing sink does not keep later ones from being
        // called.
        c.sink->Invoke(dispid_on_result, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                       returned.get(), &exception, &bad_argument);
        // A sink that raises an exception leaves these strings for the caller to free. Otherwise
        // they are still null, which SysFreeString accepts.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
}
