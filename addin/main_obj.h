// MainObj, the add-in's COM class: IMainObj (with its IDispatch) and the host's IHostAddin.
#pragma once
#include "com/dispatch_impl.h"
#include "com/object.h"
#include "Hollet.h"
#include "host_interfaces.h"

class CMainObj : public com::dispatch_impl<IMainObj, &IID_IMainObj>, public IHostAddin {
public:
    static const com::interface_entry<CMainObj> interface_map[3];

    // IHostAddin
    STDMETHODIMP Initialize(LONG_PTR context) override;
    STDMETHODIMP HostCallA(LONG_PTR argument) override;
    STDMETHODIMP HostCallB() override;
    STDMETHODIMP HostCallC(LONG_PTR first, LONG_PTR second) override;

protected:
    CMainObj() = default;
    virtual ~CMainObj() = default;
};
