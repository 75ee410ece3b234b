// Building the object behind the script object when memory runs out half-way: every allocation of
// the construction fails in turn, first those of operator new, then those of the task allocator
// (which BSTRs come from). A construction that throws must leave nothing acquired and nothing
// allocated; the next one starts afresh, and GetToolObject holds each library once.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <new>
#include <string>
#include "query/sim_class/client_module.h"
#include "query/sim_class/library_slot.h"
#include "query/tool_object.h"
#include "script/script_object.h"
#include "tests/support/counted_new.h"

using namespace zq::sim_class;

namespace {

// Refuses the n-th task-allocator request from the arming, once; what no real allocator can be
// made to do on demand.
class failing_spy final : public IMallocSpy {
public:
    void fail_after(long n) {
        left_ = n > 0 ? n : 0;
        failed_ = false;
    }
    bool failed() {
        left_ = 0;
        return std::exchange(failed_, false);
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T size) override {
        if (left_ > 0 && --left_ == 0) {
            failed_ = true;
            return 0;
        }
        return size;
    }
    STDMETHODIMP_(void*) PostAlloc(void* actual) override { return actual; }
    STDMETHODIMP_(void*) PreFree(void* request, BOOL) override { return request; }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
        *actual = request;
        return size;
    }
    STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL) override { return actual; }
    STDMETHODIMP_(void*) PreGetSize(void* request, BOOL) override { return request; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T size, BOOL) override { return size; }
    STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

private:
    long left_ = 0;
    bool failed_ = false;
};

void expect_nothing_held(const std::string& what) {
    EXPECT_EQ(zq_nodeident_library.users(), 0) << what;
    EXPECT_EQ(zq_nodeident_library.module(), nullptr) << what;
    EXPECT_EQ(zq_data_library.users(), 0) << what;
    EXPECT_EQ(zq_data_library.module(), nullptr) << what;
    EXPECT_EQ(client_module_users(), 0) << what;
    EXPECT_EQ(client_module_instance(), nullptr) << what;
}

// Builds and destroys the object with the n-th allocation failing: whether it threw, and whether
// the armed allocation was reached at all.
template <class Arm, class Reached>
void attempt(long n, Arm arm, Reached reached, bool& threw, bool& touched) {
    threw = false;
    arm(n);
    try {
        CToolObject tool;
        touched = reached();
    } catch (const std::bad_alloc&) {
        touched = reached();
        threw = true;
    }
}

class ToolObjectConstruction : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
        { CToolObject warm_up; }  // what lives for the whole process is made once, here
    }
    static void TearDownTestSuite() {
        CoRevokeMallocSpy();
        CoUninitialize();
    }
    static failing_spy spy;

    template <class Arm, class Reached>
    void sweep(const char* kind, Arm arm, Reached reached) {
        int throws = 0;
        bool touched = true;
        for (long n = 1; n <= 2000 && touched; ++n) {
            const std::string what = std::string(kind) + " allocation " + std::to_string(n);
            const long blocks = live_blocks();
            bool threw = false;
            attempt(n, arm, reached, threw, touched);
            if (threw) ++throws;
            EXPECT_TRUE(touched || !threw) << what;
            EXPECT_EQ(live_blocks(), blocks) << what << (threw ? ", which threw" : "");
            expect_nothing_held(what);
        }
        EXPECT_FALSE(touched) << kind << ": a construction went through untouched";
        EXPECT_GT(throws, 0) << kind << ": some failure made the construction throw";
    }
};

failing_spy ToolObjectConstruction::spy;

TEST_F(ToolObjectConstruction, ThrowingHalfWayGivesEverythingBack) {
    sweep("operator new", fail_new_after, new_failed);
    sweep(
        "task allocator", [](long n) { spy.fail_after(n); }, [] { return spy.failed(); });
}

// Runs last in the program: the object it builds lives until the program ends.
TEST_F(ToolObjectConstruction, GetToolObjectTriesAgainAfterAThrowAndHoldsEachLibraryOnce) {
    void* tool = nullptr;
    for (long n = 1; n <= 2000 && !tool; ++n) {
        fail_new_after(n);
        tool = GetToolObject(nullptr);
        const bool failed = new_failed();
        if (!tool) {
            EXPECT_TRUE(failed) << n;
            expect_nothing_held("allocation " + std::to_string(n));
        }
    }
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(GetToolObject(nullptr), tool);
    EXPECT_EQ(zq_nodeident_library.users(), 1);
    EXPECT_EQ(zq_data_library.users(), 1);
    EXPECT_EQ(client_module_users(), 1);
    EXPECT_TRUE(static_cast<CToolObject*>(tool)->queue_client.connected());
}

}  // namespace
