// Library slots over real libraries: counting users, DllCanUnloadNow, freeing, making objects.
#include <gtest/gtest.h>
#include <windows.h>
#include "com/com_ptr.h"
#include "host_interfaces.h"
#include "query/sim_class/library_slot.h"
#include "test_support.h"

namespace {

using lines = std::vector<std::string>;
using zq::sim_class::library_slot;

// Both libraries write to the same log, so a check on it shows calls and their order across
// loading and freeing.
class LibrarySlot : public ::testing::Test {
protected:
    const std::wstring peer_double = beside_test(L"peer_ident_double.dll");
    const std::wstring plain = beside_test(L"plain_library.dll");
    call_log_file log;
};

TEST_F(LibrarySlot, EveryReleaseAsksDllCanUnloadNowAndTheLastFreesTheLibrary) {
    library_slot slot;
    ASSERT_TRUE(slot.acquire(peer_double));
    // Adds a user without loading again, which the single "attach" below confirms.
    ASSERT_TRUE(slot.acquire(peer_double));
    EXPECT_EQ(slot.users(), 2);
    EXPECT_EQ(log.take(), lines{"attach"}) << "loaded once";

    slot.release();
    EXPECT_EQ(log.take(), lines{"DllCanUnloadNow"});
    EXPECT_NE(slot.module(), nullptr) << "freed at 0 only, whatever DllCanUnloadNow answers";
    // The count reaches 0 here. The library is asked first and then freed, in that order in the
    // log.
    slot.release();
    EXPECT_EQ(log.take(), (lines{"DllCanUnloadNow", "detach"}));
    EXPECT_EQ(slot.module(), nullptr);
    slot.release();
    EXPECT_EQ(log.take(), lines{}) << "an empty slot releases nothing";
    EXPECT_EQ(slot.users(), 0);
}

TEST_F(LibrarySlot, ALibraryWithoutDllCanUnloadNowIsFreedAllTheSame) {
    library_slot slot;
    ASSERT_TRUE(slot.acquire(plain));
    // Non-null at first, so that the check below shows the failed call cleared it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_FALSE(slot.create_object(CLSID_ZqNodeIdent, IID_IUnknown, &p)) << "no DllGetClassObject";
    EXPECT_EQ(p, nullptr);
    slot.release();
    // The two lines stand side by side: neither the failed create_object nor the missing export
    // leaves a trace, and the library still goes.
    EXPECT_EQ(log.take(), (lines{"plain attach", "plain detach"}));
    EXPECT_EQ(slot.module(), nullptr);
}

TEST_F(LibrarySlot, AFailedAcquireLeavesTheSlotEmpty) {
    library_slot slot;
    EXPECT_FALSE(slot.acquire(beside_test(L"hollet-missing.dll")));
    EXPECT_EQ(slot.users(), 0);
    void* p = nullptr;
    EXPECT_FALSE(slot.create_object(CLSID_ZqNodeIdent, IID_IUnknown, &p));
    // Nothing was acquired, so this must leave the count at 0; at -1 the acquire below would end
    // with 0 users.
    slot.release();
    EXPECT_EQ(slot.users(), 0);
    ASSERT_TRUE(slot.acquire(peer_double)) << "a later acquire still loads";
    EXPECT_EQ(slot.users(), 1);
    slot.release();
}

TEST_F(LibrarySlot, CreateObjectLooksUpTheClassObjectEveryTime) {
    library_slot slot;
    ASSERT_TRUE(slot.acquire(peer_double));
    log.take();
    // A null result pointer is refused before the library is asked, so this call adds no line to
    // the log checked below.
    EXPECT_FALSE(slot.create_object(CLSID_ZqNodeIdent, IID_IZqNodeIdent, nullptr));
    for (int i = 0; i < 2; ++i) {
        // Declared inside the loop so that the object is released each round, which puts
        // "destroyed" before the next lookup.
        com::com_ptr<IZqNodeIdent> ident;
        EXPECT_TRUE(slot.create_object(CLSID_ZqNodeIdent, IID_IZqNodeIdent, ident.put_void()));
        EXPECT_TRUE(ident);
    }
    com::com_ptr<IUnknown> other;
    // The library is asked for a class it does not offer, which gives the final
    // "DllGetClassObject" with no "CreateInstance" after it.
    EXPECT_FALSE(slot.create_object(CLSID_ZqClientModule, IID_IUnknown, other.put_void()));
    EXPECT_EQ(log.take(), (lines{"DllGetClassObject", "CreateInstance", "destroyed", "DllGetClassObject",
                                 "CreateInstance", "destroyed", "DllGetClassObject"}));
    slot.release();
}

}  // namespace
