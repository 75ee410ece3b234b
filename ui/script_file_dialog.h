// The common open or save dialog as the script method FileDialog shows it.
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <string>
#include "com/dialog_window.h"

namespace ui {

// Open and save alike: hide the read-only box, a hook, several files, Explorer style, resizable.
// No overwrite question and no existence checks; the dialog may change the current directory.
inline constexpr DWORD dialog_flags =
    OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_ENABLESIZING;

// The record's size as the system's older callers pass it: without pvReserved, dwReserved, FlagsEx.
inline constexpr DWORD record_size = 76;

class CScriptFileDialog : public com::dialog_window<CScriptFileDialog> {
public:
    // filter is the system's list (NUL after each member, two at the end). initial_name is kept
    // in the file-name buffer, cut to 259 characters, and default_extension is cut the same way:
    // the dialog adds it to a name in buffers of its own, and a much longer one overruns Wine's.
    CScriptFileDialog(bool open, const std::wstring& default_extension, const std::wstring& initial_name,
                      DWORD flags, const std::wstring& filter);

    // The buffer that receives the answer, in place of the file-name buffer.
    void set_result_buffer(wchar_t* buffer, DWORD size);

    // Shows the dialog modally, owned by owner. True when the user made a choice.
    bool do_modal(HWND owner);

    const OPENFILENAMEW& record() const { return record_; }
    const wchar_t* file_name() const { return file_name_; }

    static com::window_module& creation_module();
    // The hook handles no message: the dialog behaves as the system's own.
    bool process_window_message(HWND, UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

private:
    static UINT_PTR CALLBACK hook_proc(HWND, UINT, WPARAM, LPARAM);

    OPENFILENAMEW record_{};
    bool open_;
    std::wstring filter_;
    wchar_t default_extension_[260] = {};
    wchar_t file_name_[260] = {};
    wchar_t file_title_[256] = {};
};

}  // namespace ui
