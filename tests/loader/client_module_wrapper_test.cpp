// The client module instance over the recording client module: what reaches IZqClientModule, and
// when the instance and its library come and go.
#include <gtest/gtest.h>
#include <windows.h>
#include "query/sim_class/client_module.h"
#include "test_support.h"

namespace {

using lines = std::vector<std::string>;
using zq::sim_class::zq_client;

// What the log holds after an instance is made, in this order.
const lines made = {"attach", "DllGetClassObject", "CreateInstance"};
const lines gone = {"destroyed", "detach"};  // the object first, then its library

// Each take() yields the lines written since the one before, so the tests also call it to drop
// lines they do not check.
class ClientModule : public ::testing::Test {
protected:
    const std::wstring recording = beside_test(L"recording_client.dll");
    call_log_file log;
};

TEST_F(ClientModule, StartsOnceAndStopsAtTheLastStop) {
    {
        // The inner scope ends the client's life before the last check, which looks for the lines
        // its destructor causes.
        zq_client client(recording);
        EXPECT_EQ(log.take(), made);
        EXPECT_TRUE(client.start(0, 1));
        EXPECT_EQ(log.take(), lines{"Start 0 1"});
        EXPECT_TRUE(client.start(0, 1));
        client.stop();
        EXPECT_EQ(log.take(), lines{}) << "a second start only counts; the first stop only counts";
        client.stop();
        EXPECT_EQ(log.take(), lines{"Stop"});
        // The count is already 0 here, so this must neither reach the module nor upset the
        // destructor that follows.
        client.stop();
        EXPECT_EQ(log.take(), lines{}) << "a stop too many";
    }
    EXPECT_EQ(log.take(), gone);
}

TEST_F(ClientModule, StopWithoutAGoodStartCallsNothing) {
    zq_client client(recording);
    // Drops the lines from making the instance, so that the next check sees the effect of stop
    // alone.
    log.take();
    client.stop();
    EXPECT_EQ(log.take(), lines{}) << "never started";

    scoped_environment failing(L"HOLLET_START_RESULT", L"80004005");
    // The second round shows that a failed start leaves no count behind: Start is called again
    // rather than merely counted, and the stop after it again does nothing.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(client.start(0, 1));
        EXPECT_EQ(log.take(), (lines{"Start 0 1", "Stop"})) << "a failed Start is stopped at once";
        client.stop();
        EXPECT_EQ(log.take(), lines{});
    }
}

TEST_F(ClientModule, WithoutItsLibraryNothingIsCalled) {
    zq_client client(L"hollet-missing.dll");
    EXPECT_EQ(client.object(), nullptr);
    EXPECT_FALSE(client.start(0, 1));
    client.stop();
    void* p = reinterpret_cast<void*>(1);
    // With no library there is no object to ask, so the wrapper gives its own answer.
    EXPECT_EQ(client.query_object(GUID_NULL, IID_IUnknown, &p), E_UNEXPECTED);
    EXPECT_EQ(log.take(), lines{});
}

TEST_F(ClientModule, QueryObjectForwardsTheModulesAnswer) {
    zq_client client(recording);
    log.take();
    IUnknown* p = nullptr;
    ASSERT_EQ(client.query_object(GUID_NULL, IID_IUnknown, reinterpret_cast<void**>(&p)), S_OK);
    ASSERT_NE(p, nullptr);
    p->Release();
    // p still holds the released pointer from the first query, so finding null afterwards shows
    // that the failing call cleared it.
    EXPECT_EQ(client.query_object(GUID_NULL, IID_IDispatch, reinterpret_cast<void**>(&p)), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(log.take(), (lines{"QueryObject", "QueryObject"}));
}

TEST_F(ClientModule, TheLastReleaseDestroysTheInstanceAndTheNextAcquireMakesANewOne) {
    using namespace zq::sim_class;
    // The path outlives this test, so it is saved here and put back at the end.
    const std::wstring default_path = client_module_path;
    client_module_path = recording;

    acquire_client_module();
    zq_client* first = client_module_instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(log.take(), made);

    // If the next acquire tried to make an instance it would get this missing library; the same
    // pointer and an empty log show that it only adds a user.
    client_module_path = L"hollet-missing.dll";  // read only when an instance is made
    acquire_client_module();
    EXPECT_EQ(client_module_instance(), first);
    EXPECT_EQ(client_module_users(), 2);
    release_client_module();
    // One of two users is gone, so the instance must still be there and nothing may be logged.
    EXPECT_EQ(client_module_instance(), first);
    EXPECT_EQ(log.take(), lines{});
    release_client_module();
    EXPECT_EQ(client_module_instance(), nullptr);
    EXPECT_EQ(client_module_users(), 0);
    EXPECT_EQ(log.take(), gone);

    client_module_path = recording;
    acquire_client_module();
    ASSERT_NE(client_module_instance(), nullptr);
    EXPECT_EQ(log.take(), made) << "the library is loaded again";
    release_client_module();
    EXPECT_EQ(log.take(), gone);

    release_client_module();
    EXPECT_EQ(client_module_users(), 0) << "a release too many changes nothing";
    // Had the extra release taken the count to -1, this acquire would bring it to 0 instead of 1.
    acquire_client_module();
    EXPECT_EQ(client_module_users(), 1);
    release_client_module();
    EXPECT_EQ(client_module_instance(), nullptr);
    log.take();
    client_module_path = default_path;
}

}  // namespace
