#include "queue_client.h"
#include <objbase.h>
#include <string>
#include "com/hresult_guard.h"
#include "com/unique_handle.h"
#include "connection_enumerators.h"
#include "query_channel.h"
#include "server_endpoint.h"

namespace {

constexpr UINT_PTR deadline_timer = 1;

// The data object a VARIANT holds, also through a reference; empty when there is none.
com::com_ptr<IZqDataObject> data_object_of(const VARIANT& v) {
    const VARIANT* at = &v;
    if (V_VT(at) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(at)) at = V_VARIANTREF(at);
    IUnknown* unknown = nullptr;
    switch (V_VT(at)) {
        case VT_DISPATCH: unknown = V_DISPATCH(at); break;
        case VT_UNKNOWN: unknown = V_UNKNOWN(at); break;
        case VT_BYREF | VT_DISPATCH: unknown = V_DISPATCHREF(at) ? *V_DISPATCHREF(at) : nullptr; break;
        case VT_BYREF | VT_UNKNOWN: unknown = V_UNKNOWNREF(at) ? *V_UNKNOWNREF(at) : nullptr; break;
        default: break;
    }
    com::com_ptr<IZqDataObject> node;
    if (unknown) unknown->QueryInterface(IID_IZqDataObject, node.put_void());
    return node;
}

}  // namespace

const com::interface_entry<CZqQueueClient> CZqQueueClient::interface_map[3] = {
    {&IID_IZqQueueClient, [](CZqQueueClient* o) -> IUnknown* { return static_cast<IZqQueueClient*>(o); }},
    {&IID_IZqQueueClientSetup,
     [](CZqQueueClient* o) -> IUnknown* { return static_cast<IZqQueueClientSetup*>(o); }},
    {&IID_IConnectionPointContainer,
     [](CZqQueueClient* o) -> IUnknown* { return static_cast<IConnectionPointContainer*>(o); }},
};

CZqQueueClient::CZqQueueClient() : events_(static_cast<IConnectionPointContainer*>(this)) {}

CZqQueueClient::~CZqQueueClient() { disconnect(); }

STDMETHODIMP CZqQueueClient::Init(BSTR host, LONG port) {
    if (channel_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    return com::hresult_guard(
        [&] {
            server_endpoint endpoint;
            RETURN_IF_FAILED(resolve_server_endpoint(host, port, endpoint));
            const DWORD timeout = query_timeout_ms();

            HWND window = create_result_window(this);
            // A creation that fails may leave no error code, and that is no success.
            if (!window) {
                const DWORD error = GetLastError();
                return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
            }
            query_channel* channel = nullptr;
            const HRESULT hr = query_channel::open(endpoint, timeout, window, wm_query_finished, &channel);
            if (FAILED(hr)) {
                destroy_result_window(window);
                return hr;
            }
            window_ = window;
            channel_ = channel;
            owner_thread_ = GetCurrentThreadId();
            timeout_ms_ = timeout;
            return S_OK;
        },
        E_OUTOFMEMORY);
}

STDMETHODIMP CZqQueueClient::Uninit() {
    if (!channel_) return S_FALSE;
    if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
    disconnect();
    return S_OK;
}

// Encodes the request here, on the caller's thread; a worker only ever sees the encoded text.
STDMETHODIMP CZqQueueClient::Post(LONG cookie, VARIANT request, VARIANT answer, LONG) {
    if (!channel_) return E_UNEXPECTED;
    if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
    return com::hresult_guard(
        [&] {
            pending_query query{next_id_, cookie, data_object_of(request), data_object_of(answer),
                                GetTickCount64() + timeout_ms_};
            if (!query.request || !query.answer) return E_INVALIDARG;

            com::unique_cotaskmem_ptr<char> json;
            HRESULT hr = query.request->EncodeJson(json.put());
            if (FAILED(hr) || !json) return FAILED(hr) ? hr : E_UNEXPECTED;
            std::string body = json.get();
            json.reset();

            pending_.push_back(std::move(query));
            hr = channel_->submit(next_id_, std::move(body));
            if (FAILED(hr)) {
                pending_.pop_back();
                return hr;
            }
            ++next_id_;
            arm_deadline_timer();
            return S_OK;
        },
        E_OUTOFMEMORY);
}

STDMETHODIMP CZqQueueClient::Cancel(LONG cookie) {
    if (!channel_) return S_FALSE;
    if (!on_owner_thread()) return RPC_E_WRONG_THREAD;
    std::vector<pending_query> cancelled;
    RETURN_IF_FAILED(com::hresult_guard(
        [&] {
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->cookie != cookie) {
                    ++it;
                    continue;
                }
                channel_->withdraw(it->id);
                cancelled.push_back(std::move(*it));
                it = pending_.erase(it);
            }
            return S_OK;
        },
        E_OUTOFMEMORY));
    arm_deadline_timer();
    return cancelled.empty() ? S_FALSE : S_OK;
}

STDMETHODIMP CZqQueueClient::SetContext(IZqClientContext* context) {
    context_ = com::com_ptr<IZqClientContext>(context);
    return S_OK;
}

STDMETHODIMP CZqQueueClient::EnumConnectionPoints(IEnumConnectionPoints** out) {
    return create_connection_point_enumerator(&events_, out);
}

STDMETHODIMP CZqQueueClient::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, DIID__IZqQueueClientEvents)) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

// Runs on the owning thread. A sink may re-enter anything, even release the last reference to
// this client, so the client keeps itself alive until the message is handled.
void CZqQueueClient::on_window_message(UINT message, WPARAM) {
    com::com_ptr<IZqQueueClient> keep(static_cast<IZqQueueClient*>(this));
    deliver_finished();
    if (message == WM_TIMER) expire_overdue();
    arm_deadline_timer(message == WM_TIMER);
}

void CZqQueueClient::deliver_finished() {
    finished_query done;
    while (channel_ && channel_->take_finished(done)) {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->id != done.id) continue;
            pending_query query = std::move(*it);
            pending_.erase(it);
            complete(query, done.result, &done.body);
            break;
        }
    }
}

// A query not answered by its deadline fails with a timeout, however far its worker has come.
void CZqQueueClient::expire_overdue() {
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        auto it = pending_.begin();
        while (it != pending_.end() && it->deadline > now) ++it;
        if (it == pending_.end()) return;
        pending_query query = std::move(*it);
        pending_.erase(it);
        if (channel_) channel_->withdraw(query.id);
        complete(query, HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT), nullptr);
    }
}

// The answer record is changed only by an answer that decodes completely.
void CZqQueueClient::complete(pending_query& query, HRESULT result, const std::string* body) {
    if (SUCCEEDED(result) && body) {
        HRESULT decoded = query.answer->DecodeJson(body->c_str(), static_cast<ULONG>(body->size()));
        result = FAILED(decoded) ? decoded : S_OK;
    } else if (SUCCEEDED(result)) {
        result = E_UNEXPECTED;
    }
    events_.fire_result(result, query.cookie, query.request.get(), query.answer.get());
}

// Each SetTimer or KillTimer is a call to the window system, so the timer is left as it is
// while it serves: an armed timer that comes no later than the first deadline stays, and one left
// armed with nothing pending fires once more, finds nothing, and is killed then.
void CZqQueueClient::arm_deadline_timer(bool timer_fired) {
    if (!window_) return;
    if (pending_.empty()) {
        if (timer_fired && armed_due_) {
            KillTimer(window_, deadline_timer);
            armed_due_ = 0;
        }
        return;
    }
    ULONGLONG first = pending_.front().deadline;
    for (const auto& q : pending_) first = q.deadline < first ? q.deadline : first;
    if (!timer_fired && armed_due_ && armed_due_ <= first) return;
    const ULONGLONG now = GetTickCount64();
    UINT delay = first > now ? static_cast<UINT>(first - now) : USER_TIMER_MINIMUM;
    if (delay < USER_TIMER_MINIMUM) delay = USER_TIMER_MINIMUM;
    if (SetTimer(window_, deadline_timer, delay, nullptr)) armed_due_ = now + delay;
}

// Nothing is heard of the queries outstanding: their workers finish on their own and find the
// channel closed. The records are let go here, on the owning thread.
void CZqQueueClient::disconnect() {
    if (channel_) {
        channel_->close();
        channel_->release();
        channel_ = nullptr;
    }
    if (window_) {
        if (on_owner_thread()) KillTimer(window_, deadline_timer);
        armed_due_ = 0;
        destroy_result_window(window_);
        window_ = nullptr;
    }
    std::vector<pending_query> dropped;
    dropped.swap(pending_);
}
