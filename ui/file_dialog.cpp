#include "file_dialog.h"

namespace ui {

bool show_file_dialog(bool, const char*, const char*, const char*, std::vector<std::string>&) { return false; }

}  // namespace ui
