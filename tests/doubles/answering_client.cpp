// A client module whose queue client answers every query itself, on the posting thread, without
// a server: it fills the answer record with a GCID, then raises OnResult with the result code
// that HOLLET_QUERY_RESULTS gives for that post (comma-separated decimal numbers, one per post in
// posting order; 0 past the end of the list). So it can report a failure for an answer that
// carries a GCID, which the real client module never does.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "com/class_object_cache.h"
#include "com/com_ptr.h"
#include "com/object.h"
#include "host/client/client_context.h"
#include "host/client/connection_enumerators.h"
#include "host/client/event_connection_point.h"
#include "host/client/result_window.h"
#include "host_interfaces.h"

namespace {

// The record decoded into each answer. Its own result field stays 0 whatever code
// HOLLET_QUERY_RESULTS gives for the post, so the event's result and the record can disagree. The
// GCID is 40 hexadecimal digits.
const char answer_json[] =
    "{\"mode\":0,\"flags\":1,\"fields\":["
    "{\"name\":\"protocol_version\",\"type\":\"u32\",\"flags\":0,\"value\":53},"
    "{\"name\":\"body\",\"type\":\"record\",\"flags\":0,\"fields\":["
    "{\"name\":\"result\",\"type\":\"u8\",\"flags\":0,\"value\":0},"
    "{\"name\":\"gcid\",\"type\":\"string\",\"flags\":2,"
    "\"value\":\"FEDCBA9876543210FEDCBA9876543210FEDCBA98\"}]}]}";

// The n-th entry (from 0) of HOLLET_QUERY_RESULTS; 0 when there is none.
LONG listed_result(size_t n) {
    char list[256];
    const DWORD length = GetEnvironmentVariableA("HOLLET_QUERY_RESULTS", list, sizeof list);
    // When the value does not fit, the call returns the size it would need, which is at least the
    // buffer's, and the buffer is not usable. So a list of 256 characters or more counts as no
    // list.
    if (length == 0 || length >= sizeof list) return 0;
    const char* p = list;
    for (size_t i = 0; *p; ++i) {
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        // An entry that does not start with a number ends the list: "5,,7" gives 5 for the first
        // post and 0 for each later one. With "5,-3" and n = 1, the first round stops at the comma
        // and the second returns -3.
        if (end == p) return 0;
        if (i == n) return value;
        p = *end == ',' ? end + 1 : end;
    }
    return 0;
}

// Null when the variant holds no object, or one without the interface. A variant that refers to
// another (VT_BYREF) has a different type value and also gives null.
com::com_ptr<IZqDataObject> data_object_of(const VARIANT& v) {
    com::com_ptr<IZqDataObject> node;
    if (V_VT(&v) == VT_DISPATCH && V_DISPATCH(&v))
        V_DISPATCH(&v)->QueryInterface(IID_IZqDataObject, node.put_void());
    return node;
}

// Post fills the answer at once but only queues the event; the message it posts to the result
// window brings control to on_window_message, which raises what is queued. Init has to come first,
// because it makes that window.
class CAnsweringQueue : public IZqQueueClient,
                        public IConnectionPointContainer,
                        private result_window_handler {
public:
    static const com::interface_entry<CAnsweringQueue> interface_map[2];

    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Init(BSTR, LONG) override {
        // A second window would replace the only handle to the first one, which could then not be
        // destroyed.
        if (window_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        window_ = create_result_window(this);
        return window_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP Uninit() override {
        if (!window_) return S_FALSE;
        destroy_result_window(window_);
        window_ = nullptr;
        // Answers still queued are dropped without an event. The post counter is kept, so after
        // another Init the result list goes on where it stopped.
        pending_.clear();
        return S_OK;
    }
    STDMETHODIMP ForwardTexts(BSTR, BSTR, LONG, BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ForwardCall() override { return E_NOTIMPL; }
    STDMETHODIMP Post(LONG cookie, VARIANT request, VARIANT answer, LONG) override {
        if (!window_) return E_UNEXPECTED;
        // The entry is taken before the objects are checked, so a post refused below still uses
        // one up: with "1,2", a first post without an answer object fails and the next post gets
        // 2. A post before Init uses none.
        answered query{cookie, listed_result(posts_++), data_object_of(request), data_object_of(answer)};
        if (!query.request || !query.answer) return E_INVALIDARG;
        const HRESULT filled = query.answer->DecodeJson(answer_json, sizeof answer_json - 1);
        if (FAILED(filled)) return filled;
        pending_.push_back(std::move(query));
        // Going through the message queue lets Post return before its event is raised, so the
        // caller can first note the cookie.
        PostMessageW(window_, wm_query_finished, 0, 0);
        return S_OK;
    }
    STDMETHODIMP Cancel(LONG cookie) override {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // Removes the first queued query with this cookie; a later duplicate stays. A query
            // whose event is being raised has already left the queue, so cancelling it gives
            // S_FALSE.
            if (it->cookie != cookie) continue;
            pending_.erase(it);
            return S_OK;
        }
        return S_FALSE;
    }

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override {
        return create_connection_point_enumerator(&events_, out);
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, DIID__IZqQueueClientEvents)) return CONNECT_E_NOCONNECTION;
        *out = &events_;
        events_.AddRef();
        return S_OK;
    }

protected:
    CAnsweringQueue() : events_(static_cast<IConnectionPointContainer*>(this)) {}
    // The window was given a plain pointer to this object, so it must go before the members do.
    virtual ~CAnsweringQueue() { Uninit(); }

private:
    struct answered {
        LONG cookie;
        LONG result;
        com::com_ptr<IZqDataObject> request;
        com::com_ptr<IZqDataObject> answer;
    };

    // A sink may re-enter anything, even release this client: it stays alive until the round ends.
    void on_window_message(UINT, WPARAM) override {
        com::com_ptr<IZqQueueClient> keep(static_cast<IZqQueueClient*>(this));
        while (!pending_.empty()) {
            // The query leaves the queue before its event is raised, since a sink may post, cancel
            // or uninitialise and so change the vector. What a sink posts meanwhile is raised in
            // this same loop, and its own message then finds the queue empty.
            answered query = std::move(pending_.front());
            pending_.erase(pending_.begin());
            events_.fire_result(query.result, query.cookie, query.request.get(), query.answer.get());
        }
    }

    event_connection_point events_;
    HWND window_ = nullptr;
    size_t posts_ = 0;
    std::vector<answered> pending_;
};

// Each entry names the base to convert through: both interfaces derive from IUnknown, so a direct
// conversion would be ambiguous.
const com::interface_entry<CAnsweringQueue> CAnsweringQueue::interface_map[2] = {
    {&IID_IZqQueueClient, [](CAnsweringQueue* o) -> IUnknown* { return static_cast<IZqQueueClient*>(o); }},
    {&IID_IConnectionPointContainer,
     [](CAnsweringQueue* o) -> IUnknown* { return static_cast<IConnectionPointContainer*>(o); }},
};

class CAnsweringModule : public IZqClientModule {
public:
    static const com::interface_entry<CAnsweringModule> interface_map[1];

    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Start(LONG, LONG) override { return S_OK; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP QueryObject(REFGUID object, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only the queue client is replaced; a request for another object goes to the context
        // class of the host's client code.
        if (IsEqualGUID(object, CLSID_ZqQueueClient))
            return com::create_instance<CAnsweringQueue>(nullptr, iid, out);
        return CZqClientContext::create(object, iid, out);
    }

protected:
    virtual ~CAnsweringModule() = default;
};

const com::interface_entry<CAnsweringModule> CAnsweringModule::interface_map[1] = {
    {&IID_IZqClientModule, [](CAnsweringModule* o) -> IUnknown* { return static_cast<IZqClientModule*>(o); }},
};

com::module answering_module(LIBID_zq_clientLib, GUID_NULL);
com::class_object_cache<CAnsweringModule> answering_classes(CLSID_ZqClientModule);

}  // namespace

com::module& com::this_module() { return answering_module; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return answering_classes.get(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return com::this_module().lock_count() == 0 ? S_OK : S_FALSE; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // FALSE on attach makes the load fail, so the library never runs without one of its critical
    // sections.
    if (reason == DLL_PROCESS_ATTACH) return !com::critical_section::any_creation_failed();
    // A null reserved means the library is being freed while the process lives on. Windows does
    // not remove a library's window classes then, and the class would keep pointing at an unloaded
    // window procedure.
    if (reason == DLL_PROCESS_DETACH && !reserved) unregister_result_window_class();
    return TRUE;
}
