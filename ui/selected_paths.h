// Reading the answer of a multiple-selection Explorer-style file dialog.
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <string>

namespace ui {

// The answer in record.lpstrFile is either one full path followed by two NULs, or a folder, a NUL,
// each file name followed by a NUL, and one more NUL. Start with cursor at record.lpstrFile; each
// call returns the next full path and moves the cursor, which becomes null after the last path.
// Nothing beyond record.nMaxFile characters is read.
std::wstring next_selected_path(const OPENFILENAMEW& record, const wchar_t*& cursor);

}  // namespace ui
