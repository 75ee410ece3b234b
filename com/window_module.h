// Bookkeeping for windows the module creates (the file dialog's hook window).
#pragma once
#include "critical_section.h"

namespace com {

class window_module {
public:
    critical_section& guard() { return guard_; }

private:
    critical_section guard_;
};

}  // namespace com
