#include "script_file_dialog.h"
#include <cstddef>
#include <iterator>
#include "com/module.h"
#include "com/window_module.h"

namespace ui {

// With 4-byte pointers the offset is 76; a 64-bit build stops here.
static_assert(offsetof(OPENFILENAMEW, pvReserved) == record_size,
              "OPENFILENAMEW without its last three members");

com::window_module& CScriptFileDialog::creation_module() { return com::this_window_module(); }

CScriptFileDialog::CScriptFileDialog(bool open, const std::wstring& default_extension,
                                     const std::wstring& initial_name, DWORD flags,
                                     const std::wstring& filter)
    : open_(open), filter_(filter) {
    default_extension.copy(default_extension_, std::size(default_extension_) - 1);
    initial_name.copy(file_name_, std::size(file_name_) - 1);

    record_.lStructSize = record_size;
    record_.hInstance = com::module_instance();
    record_.lpstrFilter = filter_.c_str();
    record_.lpstrFile = file_name_;
    record_.nMaxFile = static_cast<DWORD>(std::size(file_name_));
    record_.lpstrFileTitle = file_title_;
    record_.nMaxFileTitle = static_cast<DWORD>(std::size(file_title_));
    record_.Flags = flags;
    record_.lpstrDefExt = default_extension_;
    record_.lpfnHook = &hook_proc;
}

// The dialog's hook is the procedure of its child dialog; the system's hook type returns UINT_PTR.
UINT_PTR CALLBACK CScriptFileDialog::hook_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return static_cast<UINT_PTR>(dialog_proc(hwnd, message, wparam, lparam));
}

// The dialog also takes its initial name from this buffer, so it must hold a terminated string, if
// only an empty one, before do_modal(). size counts characters.
void CScriptFileDialog::set_result_buffer(wchar_t* buffer, DWORD size) {
    record_.lpstrFile = buffer;
    record_.nMaxFile = size;
}

bool CScriptFileDialog::do_modal(HWND owner) {
    record_.hwndOwner = owner;
    auto scope = creating();
    return (open_ ? GetOpenFileNameW(&record_) : GetSaveFileNameW(&record_)) != FALSE;
}

}  // namespace ui
