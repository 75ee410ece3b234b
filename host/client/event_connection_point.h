// The queue client's one connection point, for _IZqQueueClientEvents. It lives inside the queue
// client and shares its reference count, as a connection point shares its container's lifetime.
#pragma once
#include <ocidl.h>
#include <olectl.h>
#include <vector>
#include "com/com_ptr.h"

class event_connection_point final : public IConnectionPoint {
public:
    explicit event_connection_point(IConnectionPointContainer* container) : container_(container) {}
    event_connection_point(const event_connection_point&) = delete;
    event_connection_point& operator=(const event_connection_point&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return container_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return container_->Release(); }

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) override;

    // Calls OnResult (DISPID 1) on every sink connected now and still connected when its turn
    // comes, on the calling thread.
    void fire_result(LONG result, LONG cookie, IDispatch* request, IDispatch* answer);

private:
    struct connection {
        DWORD cookie;
        com::com_ptr<IDispatch> sink;
    };

    bool connected(DWORD cookie) const;

    IConnectionPointContainer* container_;
    std::vector<connection> connections_;
    DWORD next_cookie_ = 1;
};
