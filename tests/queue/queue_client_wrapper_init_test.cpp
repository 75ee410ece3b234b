// zq_queue_client::init where the client module gives less than it needs: no module at all, no
// context object, no queue client object. Over the recording client module, whose log shows
// what was asked of it and what was let go. Its own process: the first case needs a process
// that has never made a client module instance.
#include <gtest/gtest.h>
#include <windows.h>
#include "query/sim_class/client_module.h"
#include "query/sim_class/library_slot.h"
#include "query/sim_class/queue_client.h"
#include "tests/loader/test_support.h"

using namespace zq::sim_class;

namespace {

using lines = std::vector<std::string>;

const GUID identity = {0x2b1f6a90, 0x53c4, 0x4e0d, {0x8b, 0x21, 0x6c, 0x0f, 0x9e, 0x44, 0x71, 0xa3}};

struct owner : zq_queue_client_event {
    int calls = 0;
    void on_query_complete(int32_t, int32_t, zq_data_object&, zq_data_object&) override { ++calls; }
};

// After a failed init the wrapper holds nothing: no queue client, no sink; post and cancel reach
// nothing, and the module was asked nothing more.
void expect_unconnected(zq_queue_client& queue, call_log_file& log) {
    EXPECT_FALSE(queue.connected());
    EXPECT_EQ(queue.sink(), nullptr) << "a sink made for the connection goes with it";
    zq_data_object request, answer;
    EXPECT_FALSE(queue.post(1, request, answer, 0));
    queue.cancel(1);
    queue.uninit();
    EXPECT_EQ(log.take(), lines{});
}

class QueueClientInit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    owner events;
    call_log_file log;
};

// First in this process: there is no client module instance yet.
TEST_F(QueueClientInit, WithoutAClientModuleNothingIsMade) {
    ASSERT_EQ(client_module_instance(), nullptr);
    for (zq_queue_client_event* who :
         {static_cast<zq_queue_client_event*>(&events), static_cast<zq_queue_client_event*>(nullptr)}) {
        SCOPED_TRACE(who ? "with an owner" : "without an owner");
        zq_queue_client queue(identity, who, nullptr);
        EXPECT_FALSE(queue.init(L"127.0.0.1", 80));
        expect_unconnected(queue, log);
    }
    EXPECT_EQ(events.calls, 0);
}

class WithRecordingModule : public QueueClientInit {
protected:
    static void SetUpTestSuite() {
        QueueClientInit::SetUpTestSuite();
        client_module_path = beside_test(L"recording_client.dll");
        acquire_client_module();
        ASSERT_NE(client_module_instance(), nullptr);
        ASSERT_TRUE(client_module_instance()->start(0, 1));
    }
    static void TearDownTestSuite() {
        client_module_instance()->stop();
        release_client_module();
        QueueClientInit::TearDownTestSuite();
    }
};

TEST_F(WithRecordingModule, FailurePathsLetGoOfWhatTheyGot) {
    const struct {
        const char* what;
        bool context_given;
        lines calls;
    } cases[] = {
        {"no context object", false, {"QueryObject"}},
        {"no queue client object", true, {"QueryObject", "context made", "QueryObject", "context destroyed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_environment context(L"HOLLET_CLIENT_CONTEXT", c.context_given ? L"1" : nullptr);
        log.take();
        // The module taken from the process-wide instance, and the one given outright.
        for (zq_client* given : {static_cast<zq_client*>(nullptr), client_module_instance()}) {
            zq_queue_client queue(identity, &events, given);
            // Twice: a failed init leaves nothing behind that would change the next one.
            for (int round = 0; round < 2; ++round) {
                EXPECT_FALSE(queue.init(L"127.0.0.1", 80));
                EXPECT_EQ(log.take(), c.calls);
                expect_unconnected(queue, log);
            }
        }
    }
    EXPECT_EQ(events.calls, 0);
}

}  // namespace
