#include "result_window.h"
#include "com/module.h"

namespace {

const wchar_t class_name[] = L"zq_client.result_window";

LRESULT CALLBACK result_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* handler = reinterpret_cast<result_window_handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (handler && (message == wm_query_finished || message == WM_TIMER)) {
        handler->on_window_message(message, wparam);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = result_window_proc;
    wc.hInstance = com::module_instance();
    wc.lpszClassName = class_name;
    // Each creation registers again, so a class that already exists counts as success.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND create_message_window() {
    return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, com::module_instance(),
                           nullptr);
}

}  // namespace

// Under Wine a process that starts while the desktop process of its prefix is ending or starting
// may keep a thread's message-window parent from the desktop as it was, and then no message-only
// window of that thread is made (the creation fails with no error code). Setting the thread's own
// desktop again changes nothing on Windows and makes Wine look the desktop up anew; the creation
// is then tried once more.
HWND create_result_window(result_window_handler* handler) {
    if (!register_class()) return nullptr;
    HWND window = create_message_window();
    if (!window) {
        const DWORD error = GetLastError();
        HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
        if (desktop && SetThreadDesktop(desktop)) window = create_message_window();
        if (!window) SetLastError(error);
    }
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
    return window;
}

void destroy_result_window(HWND window) {
    if (!window) return;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // DestroyWindow works only on the thread that created the window; from another, the posted
    // WM_CLOSE makes DefWindowProcW destroy it there.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        DestroyWindow(window);
    else
        PostMessageW(window, WM_CLOSE, 0, 0);
}

void unregister_result_window_class() { UnregisterClassW(class_name, com::module_instance()); }
