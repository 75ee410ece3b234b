// The add-in's queue client wrapper and its event sink, on the real zq_client.dll and zq_data.dll.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <string>
#include "com/unique_handle.h"
#include "com/variant.h"
#include "query/sim_class/client_module.h"
#include "query/sim_class/library_slot.h"
#include "query/sim_class/queue_client.h"
#include "query/sim_class/queue_client_event_sink.h"
#include "tests/support/test_folder.h"

using namespace zq::sim_class;

namespace {

const GUID identity = {0x7e3d1c55, 0x0b2a, 0x4c61, {0x9a, 0x0e, 0x51, 0x3c, 0x88, 0x2d, 0x47, 0x19}};

std::string json_of(const zq_data_object& object) {
    com::unique_cotaskmem_ptr<char> text;
    if (object.empty() || FAILED(object.get()->EncodeJson(text.put())) || !text) return "<none>";
    return text.get();
}

// Notes the last completion and counts them all. The starting values of -1 and true can be told
// from a delivered result of 0 and a filled answer. The answer is turned into text during the
// call, so a test can look at it afterwards without keeping the record.
struct owner : zq_queue_client_event {
    int calls = 0;
    int32_t result = -1, cookie = -1;
    bool answer_empty = true;
    std::string answer_json;
    void on_query_complete(int32_t r, int32_t c, zq_data_object&, zq_data_object& answer) override {
        ++calls;
        result = r;
        cookie = c;
        answer_empty = answer.empty();
        answer_json = json_of(answer);
    }
};

class QueueClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(zq_data_library.acquire(beside_test(L"zq_data.dll")));
        // The path is set before acquire_client_module, which takes no argument to tell it which
        // module to load.
        client_module_path = beside_test(L"zq_client.dll");
        acquire_client_module();
        ASSERT_TRUE(client_module_instance()->start(0, 1));
    }
    static void TearDownTestSuite() {
        // Undoes the set-up in reverse: the module is stopped before it is released, and COM is
        // closed last.
        client_module_instance()->stop();
        release_client_module();
        zq_data_library.release();
        CoUninitialize();
    }

    // Raises an event on the sink as the client module does: arguments last first.
    static HRESULT raise(CZqQueueClientEventImpl* sink, DISPID id, VARIANT result, VARIANT cookie,
                         VARIANT request, VARIANT answer) {
        // These are plain copies of the VARIANTs: a string or pointer inside still belongs to the
        // caller, who clears it after the call.
        VARIANT args[4] = {answer, request, cookie, result};
        DISPPARAMS params = {args, nullptr, 4, 0};
        return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    static VARIANT i4(LONG value) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = value;
        return v;
    }
    // A VT_EMPTY argument, standing for a record that was not given.
    static VARIANT empty() {
        VARIANT v;
        VariantInit(&v);
        return v;
    }

    owner events;
};

TEST_F(QueueClient, InitConnectsOnceWithOneSink) {
    zq_queue_client queue(identity, &events, nullptr);
    ASSERT_TRUE(queue.init(L"127.0.0.1", 80));
    CZqQueueClientEventImpl* sink = queue.sink();
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->connected());
    EXPECT_EQ(sink->owner, &events);

    // A refused init must leave the existing connection alone, so the sink pointer is compared
    // with the one from before.
    EXPECT_FALSE(queue.init(L"127.0.0.1", 80)) << "already connected";
    EXPECT_EQ(queue.sink(), sink) << "no second sink";

    queue.uninit();
    EXPECT_FALSE(queue.connected());
    EXPECT_EQ(queue.sink(), nullptr);
    queue.uninit();  // a second uninit does nothing
    EXPECT_FALSE(queue.connected());
}

TEST_F(QueueClient, NothingGoesOutBeforeInit) {
    zq_queue_client queue(identity, &events, nullptr);
    queue.uninit();  // never connected: nothing happens
    zq_data_object request, answer;
    // Real records are made so that post is not refused merely for having empty ones.
    ASSERT_TRUE(request.create());
    ASSERT_TRUE(answer.create());
    EXPECT_FALSE(queue.post(1, request, answer, 0));
    queue.cancel(1);
    EXPECT_EQ(queue.sink(), nullptr);
    EXPECT_EQ(events.calls, 0);
}

TEST_F(QueueClient, SinkConvertsParametersByTheEventTypeInformation) {
    zq_queue_client queue(identity, &events, nullptr);
    ASSERT_TRUE(queue.init(L"127.0.0.1", 80));
    CZqQueueClientEventImpl* sink = queue.sink();
    ASSERT_NE(sink->event_type_info(), nullptr) << "loaded from zq_client.dll's own type library";

    // A cookie given as text reaches the owner as the integer the event declares.
    VARIANT cookie;
    // The cookie goes in as the text "7" although the event declares an integer, so the owner sees
    // 7 only if the sink converts it.
    VariantInit(&cookie);
    V_VT(&cookie) = VT_BSTR;
    V_BSTR(&cookie) = SysAllocString(L"7");
    EXPECT_EQ(raise(sink, 1, i4(0), cookie, empty(), empty()), S_OK);
    // Frees the string and resets the variant to VT_EMPTY, so the same variable can take the next
    // text below without leaking the first.
    VariantClear(&cookie);
    EXPECT_EQ(events.calls, 1);
    EXPECT_EQ(events.result, 0);
    EXPECT_EQ(events.cookie, 7);
    // An answer that is no dispatch pointer arrives as a new, empty record.
    EXPECT_FALSE(events.answer_empty);
    EXPECT_NE(events.answer_json.find("\"fields\":[]"), std::string::npos) << events.answer_json;

    // A text that is no number cannot become the cookie: the event is refused, the owner not called.
    V_VT(&cookie) = VT_BSTR;
    V_BSTR(&cookie) = SysAllocString(L"seven");
    EXPECT_EQ(raise(sink, 1, i4(0), cookie, empty(), empty()), DISP_E_TYPEMISMATCH);
    VariantClear(&cookie);
    // Still 1, the count left by the first event.
    EXPECT_EQ(events.calls, 1);

    queue.uninit();
}

// Raises two events with the same answer: DISPID 2 must succeed without reaching the owner, and
// DISPID 1 must hand over the record with its content.
TEST_F(QueueClient, SinkPassesTheAnswerRecordOnAndIgnoresOtherEvents) {
    zq_queue_client queue(identity, &events, nullptr);
    ASSERT_TRUE(queue.init(L"127.0.0.1", 80));
    zq_data_object answer;
    ASSERT_TRUE(answer.create());
    answer.child("body").child("gcid").set_string("ABC");
    VARIANT answer_variant = answer.as_variant();

    EXPECT_EQ(raise(queue.sink(), 2, i4(0), i4(5), empty(), answer_variant), S_OK);
    EXPECT_EQ(events.calls, 0) << "an event with DISPID 2 calls nothing";

    // 0x80004005 has its top bit set, so it travels in the signed VT_I4 as -2147467259. The owner
    // must get the same 32 bits, and a failed result must still bring its answer along.
    EXPECT_EQ(raise(queue.sink(), 1, i4(0x80004005), i4(5), empty(), answer_variant), S_OK);
    EXPECT_EQ(events.calls, 1);
    EXPECT_EQ(events.result, static_cast<int32_t>(0x80004005));
    EXPECT_NE(events.answer_json.find("\"ABC\""), std::string::npos)
        << "the same record: " << events.answer_json;
    queue.uninit();
}

TEST_F(QueueClient, SinkRefusesAnEventWithFewerArgumentsThanDeclared) {
    zq_queue_client queue(identity, &events, nullptr);
    ASSERT_TRUE(queue.init(L"127.0.0.1", 80));
    CZqQueueClientEventImpl* sink = queue.sink();
    // All four, last first: the first `given` parameters are the last `given` entries.
    VARIANT args[4] = {empty(), empty(), i4(5), i4(0)};
    for (UINT given = 0; given < 4; ++given) {
        // The window slides back from the end of the array. With given = 1 it starts at args + 3
        // and holds just the result, 0; with given = 2 it starts at args + 2 and holds the cookie
        // 5 and the result. With given = 0 it points past the end and has no entries.
        DISPPARAMS params = {args + (4 - given), nullptr, given, 0};
        EXPECT_EQ(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
                  DISP_E_BADPARAMCOUNT)
            << given << " arguments";
    }
    // A null DISPPARAMS is answered like too few arguments.
    EXPECT_EQ(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT)
        << "no DISPPARAMS";
    EXPECT_EQ(events.calls, 0) << "the owner is not called";

    // The same array in full is accepted, which shows that the count alone caused the refusals
    // above.
    DISPPARAMS all = {args, nullptr, 4, 0};
    EXPECT_EQ(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &all, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(events.calls, 1);
    EXPECT_EQ(events.cookie, 5);
    queue.uninit();
}

}  // namespace
