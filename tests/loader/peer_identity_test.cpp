// The peer identity: what is taken of the library's answer, and that each selector is asked once.
#include <gtest/gtest.h>
#include <windows.h>
#include <cwctype>
#include "com/library_exports.h"
#include "query/peer_identity.h"
#include "query/sim_class/library_slot.h"
#include "test_support.h"

namespace {

using lines = std::vector<std::string>;
using zq::sim_class::zq_nodeident_library;

// What the peer-identity double writes when it fills the buffer, cut to 31 bytes.
const std::wstring filled_31 = L"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE";

class PeerIdentity : public ::testing::Test {
protected:
    void SetUp() override { peer_id_cache.clear(); }
    void TearDown() override {
        while (zq_nodeident_library.module()) zq_nodeident_library.release();
        peer_id_cache.clear();
    }

    // One lookup: its text and the log lines it made.
    std::pair<std::wstring, lines> look_up(int32_t selector) {
        std::wstring text = get_peer_id(selector);
        return {text, log.take()};
    }

    call_log_file log;
};

TEST_F(PeerIdentity, TheAnswerIsCutAndEachSelectorIsAskedOnce) {
    ASSERT_TRUE(zq_nodeident_library.acquire(beside_test(L"peer_ident_double.dll")));
    log.take();
    const struct {
        int32_t selector;
        std::wstring text;
    } cases[] = {
        {4, L"peer-4"},   {1, filled_31},  // reports 40 bytes
        {6, filled_31},                    // reports 32 bytes
        {7, filled_31},                    // reports 0xFFFFFFFF
        {2, L"abc"},                       // "abc\0def": the zero ends the text
        {3, L""},                          // a length of 0
        {5, L""},                          // a negative result
        {8, L"ok"},                        // S_FALSE is a success
        {-9, L"peer--9"},                  // passed on unchanged
    };
    for (const auto& c : cases) {
        const std::string asked = "GetPeerId " + std::to_string(c.selector);
        EXPECT_EQ(look_up(c.selector),
                  std::make_pair(c.text, lines{"DllGetClassObject", "CreateInstance", asked, "destroyed"}))
            << c.selector;
        EXPECT_EQ(look_up(c.selector), std::make_pair(c.text, lines{})) << c.selector << " again";
    }
    for (const auto& c : cases)
        EXPECT_EQ(peer_id_cache.at(c.selector), c.text) << "kept apart: " << c.selector;
}

TEST_F(PeerIdentity, WithoutTheLibraryTheEmptyTextIsKeptForGood) {
    EXPECT_EQ(look_up(4), std::make_pair(std::wstring(), lines{}));
    ASSERT_TRUE(zq_nodeident_library.acquire(beside_test(L"peer_ident_double.dll")));
    log.take();
    EXPECT_EQ(look_up(4), std::make_pair(std::wstring(), lines{})) << "not asked again once loaded";
    EXPECT_EQ(look_up(9).first, L"peer-9") << "a new selector is asked";
}

TEST_F(PeerIdentity, TheHostLibraryGivesAStableIdentityOfThisMachine) {
    const std::wstring real = beside_test(L"zq_nodeident.dll");
    ASSERT_TRUE(zq_nodeident_library.acquire(real));
    const std::wstring first = get_peer_id(4);
    ASSERT_EQ(first.size(), 16u);
    for (wchar_t c : first) EXPECT_TRUE(std::iswxdigit(c) && !std::iswlower(c)) << "upper-case hex";
    EXPECT_NE(get_peer_id(5), first) << "each selector names an identity of its own";

    auto ask = com::find_can_unload_now(zq_nodeident_library.module());
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask(), S_OK) << "the lookup released its object";

    zq_nodeident_library.release();
    peer_id_cache.clear();
    ASSERT_TRUE(zq_nodeident_library.acquire(real));
    EXPECT_EQ(get_peer_id(4), first) << "the same text after the library was loaded afresh";
}

}  // namespace
