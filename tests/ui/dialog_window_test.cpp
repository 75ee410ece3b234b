// com::dialog_window with real dialogs made from an in-memory template.
#include <gtest/gtest.h>
#include <algorithm>
#include <windows.h>
#include <new>
#include <thread>
#include <vector>
#include "com/dialog_window.h"

namespace {

// The dialogs of this suite all leave their creation record in this one module, so a test can tell
// through extract_create_data() whether a record was left behind.
com::window_module test_windows;

class recording_dialog : public com::dialog_window<recording_dialog> {
public:
    static com::window_module& creation_module() { return test_windows; }

    // Records the message before anything can raise, so a message that throws is still counted.
    // Only WM_INITDIALOG is reported as handled; the rest go on to the default dialog handling.
    bool process_window_message(HWND hwnd, UINT message, WPARAM, LPARAM, INT_PTR& result) {
        messages.push_back(message);
        windows.push_back(hwnd);
        if (message == throw_on) throw std::bad_alloc();
        if (message == WM_INITDIALOG) {
            result = TRUE;
            return true;
        }
        return false;
    }

    // A hidden modeless dialog owned by parent; null when the system refuses it.
    HWND create(HWND parent) {
        // Named so that it lives until create() returns: the system sends the first messages while
        // CreateDialogIndirectParamW is still running, and the object must be findable then.
        auto scope = creating();
        return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), empty_template(), parent, &dialog_proc,
                                          0);
    }

    std::vector<UINT> messages;
    std::vector<HWND> windows;
    UINT throw_on = 0;  // the handler raises for this message

private:
    // A popup without controls, menu, class or title.
    static const DLGTEMPLATE* empty_template() {
#pragma pack(push, 2)
        // The system reads menu, class and title directly behind the 18-byte head, so no padding
        // may come between; a zero word means there is none.
        struct layout {
            DLGTEMPLATE head;
            WORD menu, window_class, title;
        };
#pragma pack(pop)
        // Packing lowers the type's alignment to 2, but a dialog template must start on a 4-byte
        // boundary. The style lacks WS_VISIBLE, which keeps the dialog hidden.
        alignas(4) static const layout t = {{WS_POPUP, 0, 0, 0, 0, 100, 50}, 0, 0, 0};
        return &t.head;
    }
};

TEST(DialogWindow, TheFirstMessageFindsTheObjectAndEveryLaterOneFollows) {
    recording_dialog dialog;
    HWND hwnd = dialog.create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(dialog.hwnd(), hwnd);
    ASSERT_FALSE(dialog.messages.empty());
    EXPECT_NE(std::find(dialog.messages.begin(), dialog.messages.end(), static_cast<UINT>(WM_INITDIALOG)),
              dialog.messages.end());
    for (HWND w : dialog.windows) EXPECT_EQ(w, hwnd);

    // A message sent to a window of the same thread is handled before SendMessageW returns, so the
    // count can be compared without pumping messages.
    const size_t before = dialog.messages.size();
    SendMessageW(hwnd, WM_USER + 7, 0, 0);
    ASSERT_EQ(dialog.messages.size(), before + 1);
    EXPECT_EQ(dialog.messages.back(), static_cast<UINT>(WM_USER + 7));

    DestroyWindow(hwnd);
    EXPECT_EQ(dialog.messages.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(dialog.hwnd(), nullptr);
    EXPECT_EQ(test_windows.extract_create_data(), nullptr) << "the record was taken by the window";
}

// The system's frames lie between the handler and whoever sent the message: nothing may cross them.
TEST(DialogWindow, AHandlerThatRaisesLeavesItsMessageUnhandled) {
    recording_dialog dialog;
    dialog.throw_on = WM_USER + 9;
    HWND hwnd = dialog.create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 9, 0, 0), 0);

    const size_t before = dialog.messages.size();
    SendMessageW(hwnd, WM_USER + 7, 0, 0);
    ASSERT_EQ(dialog.messages.size(), before + 1) << "the dialog still takes its messages";
    DestroyWindow(hwnd);
    EXPECT_EQ(dialog.hwnd(), nullptr);
}

TEST(DialogWindow, TwoDialogsAtOnceEachGetTheirOwnMessages) {
    recording_dialog first, second;
    HWND a = first.create(nullptr);
    // For a popup the parent argument names an owner: b stays a top-level window of its own, yet
    // is destroyed together with a.
    HWND b = second.create(a);
    ASSERT_TRUE(a && b);
    SendMessageW(b, WM_USER + 1, 0, 0);
    SendMessageW(a, WM_USER + 2, 0, 0);
    EXPECT_EQ(first.messages.back(), static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(second.messages.back(), static_cast<UINT>(WM_USER + 1));
    DestroyWindow(a);  // takes its owned dialog with it
    EXPECT_EQ(first.hwnd(), nullptr);
    EXPECT_EQ(second.hwnd(), nullptr);
}

TEST(DialogWindow, ARecordNoWindowTookGoesWithItsScope) {
    recording_dialog dialog;
    // Creation fails, so no window takes the record and the scope inside create() has to remove
    // it. One left behind would still be there for the next window to take.
    EXPECT_EQ(dialog.create(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ff0))), nullptr)
        << "an owner that is no window";
    EXPECT_EQ(test_windows.extract_create_data(), nullptr);
}

TEST(WindowModule, RecordsBelongToTheirThreadNewestFirst) {
    int one = 1, two = 2;
    com::window_module module;
    com::window_create_scope outer(module, &one);
    {
        com::window_create_scope inner(module, &two);
        // Starts non-null, so the check for nullptr proves that the other thread's call really
        // returned it.
        void* elsewhere = &one;
        std::thread([&] { elsewhere = module.extract_create_data(); }).join();
        EXPECT_EQ(elsewhere, nullptr) << "another thread sees none of this thread's records";
        EXPECT_EQ(module.extract_create_data(), &two);
    }
    // The inner scope has ended with its record already taken; its end must leave the outer record
    // alone.
    EXPECT_EQ(module.extract_create_data(), &one);
    EXPECT_EQ(module.extract_create_data(), nullptr);
}

}  // namespace
