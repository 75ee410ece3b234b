// The queue client: connected to a query server by Init, it posts request records under the
// caller's cookies and raises OnResult for each, on the thread that called Init and Post, when
// the answer has been decoded into the answer record or the query has failed.
#pragma once
#include <ocidl.h>
#include <cstdint>
#include <vector>
#include "com/com_ptr.h"
#include "com/object.h"
#include "event_connection_point.h"
#include "host_interfaces.h"
#include "result_window.h"

class query_channel;

class CZqQueueClient : public IZqQueueClient,
                       public IZqQueueClientSetup,
                       public IConnectionPointContainer,
                       private result_window_handler {
public:
    static const com::interface_entry<CZqQueueClient> interface_map[3];

    // IZqQueueClient
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Init(BSTR host, LONG port) override;
    STDMETHODIMP Uninit() override;
    STDMETHODIMP ForwardTexts(BSTR, BSTR, LONG, BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ForwardCall() override { return E_NOTIMPL; }
    STDMETHODIMP Post(LONG cookie, VARIANT request, VARIANT answer, LONG flags) override;
    STDMETHODIMP Cancel(LONG cookie) override;

    // IZqQueueClientSetup (Reserved3 to Reserved6 are shared with the above)
    STDMETHODIMP SetContext(IZqClientContext* context) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

protected:
    CZqQueueClient();
    virtual ~CZqQueueClient();

private:
    // A posted query that has not been answered, cancelled or dropped. The client holds its
    // own references to both records until then.
    struct pending_query {
        uint64_t id;
        LONG cookie;
        com::com_ptr<IZqDataObject> request;
        com::com_ptr<IZqDataObject> answer;
        ULONGLONG deadline;
    };

    void on_window_message(UINT message, WPARAM wparam) override;
    void deliver_finished();
    void expire_overdue();
    void complete(pending_query& query, HRESULT result, const std::string* body);
    void arm_deadline_timer(bool timer_fired = false);
    void disconnect();
    bool on_owner_thread() const { return GetCurrentThreadId() == owner_thread_; }

    event_connection_point events_;
    com::com_ptr<IZqClientContext> context_;
    HWND window_ = nullptr;
    query_channel* channel_ = nullptr;
    DWORD owner_thread_ = 0;
    DWORD timeout_ms_ = 0;
    uint64_t next_id_ = 1;
    ULONGLONG armed_due_ = 0;  // when the deadline timer fires next; 0 when it is not armed
    std::vector<pending_query> pending_;
};
