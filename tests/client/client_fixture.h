// A client module of the real zq_client.dll, started, with one queue client whose result sink is
// connected, and a loopback server to talk to.
#pragma once
#include <gtest/gtest.h>
#include <olectl.h>
#include "com/bstr.h"
#include "host_libraries.h"
#include "loopback_server.h"
#include "result_sink.h"
#include "tests/support/scoped_environment.h"

// The identity GUID a user gives its queue client.
const GUID test_identity = {0x5c1e7d10, 0x2b1f, 0x4a8e, {0x9d, 0x51, 0x0f, 0x6b, 0x3e, 0x21, 0x7a, 0x44}};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These suites name their server themselves; a test sets the redirection when it is the subject.
        SetEnvironmentVariableW(L"ZQ_QUERY_SERVER", nullptr);
        ASSERT_TRUE(data.loaded()) << "zq_data.dll is not beside the test";
        ASSERT_TRUE(client.loaded()) << "zq_client.dll is not beside the test";
        ASSERT_TRUE(server.listening());
        ASSERT_EQ(S_OK, client.create(CLSID_ZqClientModule, IID_IZqClientModule, module.put_void()));
        ASSERT_EQ(S_OK, module->Start(0, 1));
        queue = new_queue_client();
        ASSERT_TRUE(queue);
        sink = result_sink::create();
        advise_cookie = advise(queue.get(), sink);
        ASSERT_NE(0u, advise_cookie);
    }

    void TearDown() override {
        if (queue) {
            queue->Uninit();
            if (advise_cookie) connection_point(queue.get())->Unadvise(advise_cookie);
            queue.reset();
        }
        if (sink) sink->Release();
        if (module) module->Stop();
        module.reset();
        server.stop();
    }

    // A queue client made as its users make one: context first, then the client, then the context
    // handed to the client.
    com::com_ptr<IZqQueueClient> new_queue_client() {
        com::com_ptr<IZqClientContext> context;
        com::com_ptr<IZqQueueClient> made;
        module->QueryObject(test_identity, IID_IZqClientContext, context.put_void());
        module->QueryObject(CLSID_ZqQueueClient, IID_IZqQueueClient, made.put_void());
        if (!context || !made) return {};
        if (auto setup = made.query<IZqQueueClientSetup>(IID_IZqQueueClientSetup))
            setup->SetContext(context.get());
        return made;
    }

    static com::com_ptr<IConnectionPoint> connection_point(IZqQueueClient* q) {
        com::com_ptr<IConnectionPoint> point;
        auto container =
            com::com_ptr<IZqQueueClient>(q).query<IConnectionPointContainer>(IID_IConnectionPointContainer);
        if (container) container->FindConnectionPoint(DIID__IZqQueueClientEvents, point.put());
        return point;
    }

    static DWORD advise(IZqQueueClient* q, IUnknown* s) {
        DWORD cookie = 0;
        if (auto point = connection_point(q)) point->Advise(s, &cookie);
        return cookie;
    }

    HRESULT connect(IZqQueueClient* q = nullptr) {
        com::bstr host(L"127.0.0.1");
        return (q ? q : queue.get())->Init(host.get(), server.port());
    }

    // A request record as the add-in builds one, with a nested record and a wide string.
    com::com_ptr<IZqDataObject> request_record() const {
        auto r = data.new_record();
        r->SetMode(0);
        r->SetFlag(1, VARIANT_TRUE);
        set_uint32(r.get(), "version", 3);
        auto body = field(r.get(), "body");
        set_string(body.get(), "cid", "0123456789ABCDEF0123456789ABCDEF01234567");
        if (auto name = field(body.get(), "name")) name->SetWString(L"r\u00e9sum\u00e9.txt");
        return r;
    }

    // An answer as the server sends it: "body"."gcid" and a status.
    com::com_ptr<IZqDataObject> answer_record() const {
        auto r = data.new_record();
        set_uint32(r.get(), "result", 0);
        set_string(field(r.get(), "body").get(), "gcid", "FEDCBA9876543210FEDCBA9876543210FEDCBA98");
        return r;
    }

    HRESULT post(LONG cookie, IDispatch* request, IDispatch* answer, IZqQueueClient* q = nullptr) {
        return (q ? q : queue.get())->Post(cookie, lent(request), lent(answer), 0);
    }

    bool wait_for_calls(size_t n, DWORD ms = 10000) {
        return pump_until([&] { return sink->calls.size() >= n; }, ms);
    }

    data_library data;
    host_library client{L"zq_client.dll"};
    loopback_server server;
    com::com_ptr<IZqClientModule> module;
    com::com_ptr<IZqQueueClient> queue;
    result_sink* sink = nullptr;
    DWORD advise_cookie = 0;
};
