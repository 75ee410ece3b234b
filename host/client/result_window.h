// The hidden message-only window through which a queue client's answers reach the thread that
// owns it: workers post to it, and the owning thread's message pump runs the handler.
#pragma once
#include <windows.h>

class result_window_handler {
public:
    virtual void on_window_message(UINT message, WPARAM wparam) = 0;

protected:
    ~result_window_handler() = default;
};

// A new window on the calling thread that hands wm_query_finished and WM_TIMER to handler;
// null on failure (GetLastError tells why).
HWND create_result_window(result_window_handler* handler);

// Detaches the handler, then destroys the window, from any thread: off the owning thread the
// window is only asked to close, and does so when that thread next pumps messages.
void destroy_result_window(HWND window);

void unregister_result_window_class();

// Messages of the window.
constexpr UINT wm_query_finished = WM_APP + 1;
