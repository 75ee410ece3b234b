// The work behind the script method FileDialog.
#pragma once
#include <string>
#include <vector>

namespace ui {

// Shows the open (open true) or save dialog. filter, default_extension and initial_name are the
// script's UTF-8 texts; the last two may be null. True with the chosen paths (UTF-8; none when
// cancelled), false when the dialog failed for lack of room in its result buffer.
bool show_file_dialog(bool open, const char* filter, const char* default_extension, const char* initial_name,
                      std::vector<std::string>& paths);

}  // namespace ui
