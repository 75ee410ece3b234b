// A dialog window whose messages go to members of T:
//     static window_module& creation_module();   the module that records windows being made
//     bool process_window_message(HWND, UINT, WPARAM, LPARAM, INT_PTR& result);
// The latter returns whether T handled the message; an unhandled one gives the system's default (0).
//
// dialog_proc is the procedure handed to the system. The creator holds creating() around the call
// that makes the window; the window's first message takes the object out of the module's creation
// records and ties the window to it through a window property, which leads every later message
// to the object. WM_NCDESTROY unties them again. An exception from T's handler never reaches the
// system: the message then counts as unhandled.
#pragma once
#include <windows.h>
#include "hresult_guard.h"
#include "window_module.h"

namespace com {

template <class T>
class dialog_window {
public:
    HWND hwnd() const { return hwnd_; }

    static INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = static_cast<dialog_window*>(GetPropW(hwnd, property_name()));
        if (!self) {
            self = static_cast<dialog_window*>(T::creation_module().extract_create_data());
            if (!self) return FALSE;
            self->hwnd_ = hwnd;
            SetPropW(hwnd, property_name(), self);
        }
        INT_PTR result = 0;
        const bool handled = exception_guard(false, [&] {
            return static_cast<T*>(self)->process_window_message(hwnd, message, wparam, lparam, result);
        });
        if (message == WM_NCDESTROY) {
            RemovePropW(hwnd, property_name());
            self->hwnd_ = nullptr;
        }
        return handled ? result : FALSE;
    }

protected:
    dialog_window() = default;
    dialog_window(const dialog_window&) = delete;
    dialog_window& operator=(const dialog_window&) = delete;
    ~dialog_window() = default;

    // Records this object for the calling thread until the returned owner goes.
    window_create_scope creating() { return window_create_scope(T::creation_module(), this); }

private:
    static const wchar_t* property_name() { return L"Hollet.DialogWindow"; }

    HWND hwnd_ = nullptr;
};

}  // namespace com
