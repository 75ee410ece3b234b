// A client module whose queue client records what is done to it, for the order of shut-down:
// module Start/Stop/release, queue client Init/Advise/Uninit/Unadvise/Post/release, and the
// library's own unloading, each a line in the HOLLET_CALL_LOG file.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <cstdlib>
#include "com/object.h"
#include "host_interfaces.h"

extern "C" {
#include "call_log.h"
}

namespace {

com::module recording_module(GUID_NULL, GUID_NULL);

// Keeps one sink, on which it holds a reference from Advise to Unadvise. It never calls the sink's
// events: the sink is only counted, so that its release shows up in the order of shut-down.
class connection_point final : public IConnectionPoint {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint) ? this : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives inside its queue client
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        *iid = DIID__IZqQueueClientEvents;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        call_log_arrival("queue Advise");
        sink_ = sink;
        sink_->AddRef();
        *cookie = 1;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD) override {
        call_log_arrival("queue Unadvise");
        // The arrival is logged first, so whatever the sink's last release logs comes after it.
        // Clearing the pointer below makes a second Unadvise release nothing.
        if (sink_) sink_->Release();
        sink_ = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    IUnknown* sink_ = nullptr;
};

// QueryInterface, AddRef and Release are not written here; they come with the object that
// com::create_instance builds around this class, as for the context and module classes below.
class CRecordingQueue : public IZqQueueClient, public IConnectionPointContainer {
public:
    static const com::interface_entry<CRecordingQueue> interface_map[3];

    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Init(BSTR, LONG) override {
        call_log_arrival("queue Init");
        return S_OK;
    }
    STDMETHODIMP Uninit() override {
        call_log_arrival("queue Uninit");
        return S_OK;
    }
    STDMETHODIMP ForwardTexts(BSTR, BSTR, LONG, BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ForwardCall() override { return E_NOTIMPL; }
    // Refuses every post, or, when HOLLET_REFUSED_POSTS is set, only the cookies it lists
    // (comma-separated decimal numbers).
    STDMETHODIMP Post(LONG cookie, VARIANT, VARIANT, LONG) override {
        // The line is written before the outcome is decided, so refused and accepted posts look
        // the same in the log.
        call_log_arrival("queue Post %ld", cookie);
        return refused(cookie) ? E_FAIL : S_OK;
    }
    STDMETHODIMP Cancel(LONG) override { return S_OK; }

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        *out = nullptr;
        if (!IsEqualIID(iid, DIID__IZqQueueClientEvents)) return CONNECT_E_NOCONNECTION;
        *out = &point_;
        // The pointer goes out without an AddRef because the point's count is fixed; it is valid
        // only as long as the queue client that contains it.
        return S_OK;
    }

protected:
    // Runs when the queue client is destroyed, so the place of this line in the log shows when its
    // last reference went.
    virtual ~CRecordingQueue() { call_log_arrival("queue released"); }

private:
    // With the list "3,7", strtol reads 3 and stops at the comma, p steps over it and 7 is read
    // next: cookies 3 and 7 are refused and 5 is accepted.
    static bool refused(LONG cookie) {
        char list[256];
        DWORD n = GetEnvironmentVariableA("HOLLET_REFUSED_POSTS", list, sizeof list);
        // The call returns 0 for an unset or empty variable and the size it needs when the buffer
        // is too small; in these cases there is no list to go by, and every post is refused.
        if (n == 0 || n >= sizeof list) return true;
        for (char* p = list; *p;) {
            char* end = p;
            long listed = strtol(p, &end, 10);
            // strtol leaves end at p when it finds no number. Without this break, text such as "x"
            // would keep the loop on the same character forever; numbers read before it still
            // count.
            if (end == p) break;
            if (listed == cookie) return true;
            // Only a comma has to be stepped over, since strtol skips leading blanks itself: "3 7"
            // reads as two cookies too.
            p = *end == ',' ? end + 1 : end;
        }
        return false;
    }

    connection_point point_;
};

// The class has two bases that each derive from IUnknown, so a plain conversion would be
// ambiguous; the cast picks the base whose vtable matches the interface asked for.
const com::interface_entry<CRecordingQueue> CRecordingQueue::interface_map[3] = {
    {&IID_IZqQueueClient, [](CRecordingQueue* o) -> IUnknown* { return static_cast<IZqQueueClient*>(o); }},
    {&IID_IConnectionPointContainer,
     [](CRecordingQueue* o) -> IUnknown* { return static_cast<IConnectionPointContainer*>(o); }},
    {&IID_IZqQueueClient, [](CRecordingQueue* o) -> IUnknown* { return static_cast<IZqQueueClient*>(o); }},
};

class CRecordingContext : public IZqClientContext {
public:
    static const com::interface_entry<CRecordingContext> interface_map[1];
};
const com::interface_entry<CRecordingContext> CRecordingContext::interface_map[1] = {
    {&IID_IZqClientContext, [](CRecordingContext* o) -> IUnknown* { return o; }},
};

class CRecordingModule : public IZqClientModule {
public:
    static const com::interface_entry<CRecordingModule> interface_map[1];

    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Start(LONG, LONG) override {
        call_log_arrival("module Start");
        return S_OK;
    }
    STDMETHODIMP Stop() override {
        call_log_arrival("module Stop");
        return S_OK;
    }
    // Any object other than the queue client is answered with a context, whatever its GUID; a
    // wrong request then fails only if the context lacks the interface iid names.
    STDMETHODIMP QueryObject(REFGUID object, REFIID iid, void** out) override {
        if (IsEqualGUID(object, CLSID_ZqQueueClient))
            return com::create_instance<CRecordingQueue>(nullptr, iid, out);
        return com::create_instance<CRecordingContext>(nullptr, iid, out);
    }

protected:
    virtual ~CRecordingModule() { call_log_arrival("module released"); }
};
const com::interface_entry<CRecordingModule> CRecordingModule::interface_map[1] = {
    {&IID_IZqClientModule, [](CRecordingModule* o) -> IUnknown* { return o; }},
};

// One static object serves every request, so its count is fixed, Release never destroys it, and
// QueryInterface can hand it out uncounted.
class module_factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        return com::create_instance<CRecordingModule>(outer, iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
} factory;

}  // namespace

com::module& com::this_module() { return recording_module; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!IsEqualCLSID(clsid, CLSID_ZqClientModule)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

// S_FALSE keeps COM from unloading the library when it frees unused ones, so it stays until its
// loader frees it or the process ends.
STDAPI DllCanUnloadNow() { return S_FALSE; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Detach is reported both for a FreeLibrary that drops the last reference and for the end of
    // the process; the line does not tell which.
    if (reason == DLL_PROCESS_DETACH) call_log("client unloaded");
    return TRUE;
}
