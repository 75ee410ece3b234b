// The client module object: started and stopped by its user, it makes the context objects and
// queue clients.
#pragma once
#include "com/object.h"
#include "host_interfaces.h"

class CZqClientModule : public IZqClientModule {
public:
    static const com::interface_entry<CZqClientModule> interface_map[1];

    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Start(LONG first, LONG second) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP QueryObject(REFGUID object, REFIID iid, void** out) override;

protected:
    CZqClientModule() = default;
    virtual ~CZqClientModule() = default;

private:
    bool started_ = false;
};
