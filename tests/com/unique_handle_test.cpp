// The handle owner with real handles: ownership moves, reset and release, and each kind's "none".
#include <gtest/gtest.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <utility>
#include "com/unique_handle.h"

namespace {

// The system may give a closed handle's number to a new object, so this answer means something
// only if no handle was created since the close.
bool is_open_handle(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

bool is_open_descriptor(int fd) { return _get_osfhandle(fd) != -1; }

// A manual-reset event without a name, so each call makes a separate object and closing one cannot
// affect another.
HANDLE new_event() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueHandle, MovingHandsOverTheOneHandleAndLeavesNothingBehind) {
    HANDLE raw = new_event();
    ASSERT_TRUE(raw);
    {
        // The inner block makes the destructors run before the last check. By then only third owns
        // the handle; a second close by first or second would be a bug in their moved-from state.
        com::unique_event first(raw);
        com::unique_event second(std::move(first));
        // Reading a moved-from owner is intended here: being empty after a move is part of what
        // the class promises.
        EXPECT_FALSE(first);
        EXPECT_EQ(raw, second.get());

        com::unique_event third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(raw, third.get());
        EXPECT_TRUE(is_open_handle(raw)) << "moving never closes";
    }
    EXPECT_FALSE(is_open_handle(raw)) << "closed once, by the last owner";
}

TEST(UniqueHandle, MoveAssignmentClosesWhatTheTargetHeld) {
    HANDLE kept = new_event(), replaced = new_event();
    com::unique_event target(replaced);
    com::unique_event source(kept);
    // The event that target held is closed by the assignment itself, not later when source goes
    // out of scope.
    target = std::move(source);
    EXPECT_FALSE(is_open_handle(replaced));
    EXPECT_TRUE(is_open_handle(kept));
    target = std::move(target);  // a self-move keeps the handle
    EXPECT_EQ(kept, target.get());
    EXPECT_TRUE(is_open_handle(kept));
}

TEST(UniqueHandle, ResetClosesAndReleaseGivesUpWithoutClosing) {
    HANDLE a = new_event(), b = new_event();
    com::unique_event owner(a);
    // reset closes a before the owner goes on with b, and its true result reports that the close
    // succeeded.
    EXPECT_TRUE(owner.reset(b));
    EXPECT_FALSE(is_open_handle(a));
    EXPECT_EQ(b, owner.get());

    EXPECT_EQ(b, owner.release());
    EXPECT_FALSE(owner);
    EXPECT_TRUE(is_open_handle(b)) << "a released handle is the caller's";
    EXPECT_TRUE(owner.reset()) << "resetting an empty owner closes nothing and succeeds";
    // The owner is empty after release, so the test has to close b itself.
    CloseHandle(b);
}

TEST(UniqueHandle, EachKindKnowsItsOwnNone) {
    // CreateFileW fails with INVALID_HANDLE_VALUE, CreateEventW with null, _wopen with -1.
    com::unique_file missing(CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    // The none of a file is INVALID_HANDLE_VALUE, which is not null; an owner that compared with
    // null would take this failed open for a real handle.
    EXPECT_FALSE(missing);
    EXPECT_EQ(INVALID_HANDLE_VALUE, com::unique_file().get());

    com::unique_handle no_event;
    EXPECT_EQ(nullptr, no_event.get());
    EXPECT_FALSE(com::unique_handle(nullptr));
    EXPECT_FALSE(com::unique_file(INVALID_HANDLE_VALUE));

    com::unique_fd no_file(_wopen(L"C:\\no such folder\\no such file", _O_RDONLY));
    EXPECT_FALSE(no_file);
    EXPECT_EQ(-1, com::unique_fd().get());
    EXPECT_FALSE(com::unique_module());
    EXPECT_FALSE(com::unique_hkey());
}

TEST(UniqueHandle, FilesAndDescriptorsCloseWithTheirOwners) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // Given 0 as its number, GetTempFileNameW also creates the file, so CREATE_ALWAYS below
    // truncates an existing one.
    GetTempFileNameW(folder, L"uh", 0, path);

    HANDLE raw;
    {
        com::unique_file file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        // The bare value is copied out so that it can still be tested once the owner is gone.
        raw = file.get();
    }
    EXPECT_FALSE(is_open_handle(raw));

    int fd;
    {
        com::unique_fd descriptor(_wopen(path, _O_RDONLY | _O_BINARY));
        ASSERT_TRUE(descriptor);
        fd = descriptor.get();
        EXPECT_TRUE(is_open_descriptor(fd));
    }
    EXPECT_FALSE(is_open_descriptor(fd));
    // The file was opened with share mode 0, so a handle still open would make the delete fail.
    EXPECT_TRUE(DeleteFileW(path)) << "nothing holds the file any more";
}

TEST(UniqueHandle, PutHandsOutAnEmptySlotForAnOutParameter) {
    const wchar_t* scratch = L"Software\\HolletUniqueHandleTest";
    com::unique_hkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, scratch, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, key.put(), nullptr));
    ASSERT_TRUE(key);
    // A second use of the slot: the key held before is closed first, so nothing is left open.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, scratch, 0, KEY_READ, key.put()));
    EXPECT_NE(nullptr, key.get());
    // A registry key that is deleted while a handle to it is open goes away only when that handle
    // closes, so the owner lets go first.
    key.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch);
    RegDeleteKeyW(HKEY_CURRENT_USER, scratch);
}

TEST(UniqueHandle, CoTaskMemBlocksAreFreedByTheirOwner) {
    com::unique_cotaskmem_ptr<char> text(static_cast<char*>(CoTaskMemAlloc(16)));
    ASSERT_TRUE(text);
    // After the move only moved frees the block; text is left empty, so its destructor has nothing
    // to free.
    com::unique_cotaskmem_ptr<char> moved(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_TRUE(moved.reset());
    EXPECT_FALSE(moved);
}

}  // namespace
