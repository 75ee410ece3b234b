// An event sink for _IZqQueueClientEvents that records every call it gets: what no real part can
// show is what arrived, in which order, on which thread. A test double, for the tests only.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <functional>
#include <vector>

struct sink_call {
    DISPID dispid = 0;
    DWORD thread = 0;
    UINT argument_count = 0;
    VARTYPE types[4] = {};  // declaration order
    LONG result = 0;
    LONG cookie = 0;
    IDispatch* request = nullptr;  // identity only; no reference is kept
    IDispatch* answer = nullptr;
};

class result_sink final : public IDispatch {
public:
    // answers_event_interface false makes a sink that only answers IDispatch, as no connection
    // point should accept.
    static result_sink* create(bool answers_event_interface = true);

    std::vector<sink_call> calls;
    // Run after a call has been recorded, on the thread of the call.
    std::function<void(const sink_call&)> on_call;

    size_t count_for(LONG cookie) const;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override;

private:
    explicit result_sink(bool answers) : answers_event_interface_(answers) {}
    ~result_sink() = default;

    ULONG refs_ = 1;
    bool answers_event_interface_;
};
