// The module's lock count and identity, and the handle of the module this code is linked into.
#pragma once
#include <windows.h>
#include <string>
#include "critical_section.h"

namespace com {

class module {
public:
    // idle, when given, runs each time the last lock goes (see unlock).
    module(const GUID& libid, const GUID& appid, void (*idle)() = nullptr) :idle_(idle), libid_(libid),
        appid_(appid) {}
    module(const module&) = delete;
    module& operator=(const module&) = delete;

    LONG lock() { return InterlockedIncrement(&lock_count_); }
    // The last unlock runs the idle handler: from then on the module may go.
    LONG unlock() {
        const LONG left = InterlockedDecrement(&lock_count_);
        if (left == 0 && idle_) idle_();
        return left;
    }
    LONG lock_count() const { return lock_count_; }

    const GUID& libid() const { return libid_; }
    const GUID& appid() const { return appid_; }
    critical_section& guard() { return guard_; }

private:
    critical_section guard_;
    volatile LONG lock_count_ = 0;
    void (*idle_)() = nullptr;
    GUID libid_;
    GUID appid_;
};

// Defined once per binary by the code that owns the module object.
module& this_module();

// The instance handle of the binary this code is linked into (the DLL, or a test executable).
HINSTANCE module_instance();

// Full path of a loaded module's file (null: the process's executable), at any length; empty on
// failure.
std::wstring module_file_name(HMODULE module);

// Full path of that binary's file; empty on failure.
std::wstring module_file_name();

// A GUID in registry form, with braces.
std::wstring guid_text(const GUID& guid);

}  // namespace com
