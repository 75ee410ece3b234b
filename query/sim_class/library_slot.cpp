/*
 * Shares one loaded library among counted users: acquire loads it when none is held and otherwise
 * ignores the path, and the release that reaches 0 unloads it. Objects made here must be gone by
 * then, since their code lives in the library.
 */
#include "library_slot.h"
#include "com/library_exports.h"

namespace zq::sim_class {

library_slot zq_data_library;
library_slot zq_nodeident_library;

bool library_slot::acquire(const std::wstring& path) {
    if (module_) {
        InterlockedIncrement(&users_);
        return true;
    }
    module_ = LoadLibraryW(path.c_str());
    // A failed load is not counted, so only an acquire that returned true is owed a release.
    if (module_) InterlockedIncrement(&users_);
    return module_ != nullptr;
}

void library_slot::release() {
    if (!module_) return;
    if (auto ask = com::find_can_unload_now(module_)) ask();
    if (InterlockedDecrement(&users_) == 0) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

bool library_slot::create_object(REFCLSID clsid, REFIID iid, void** out) {
    if (!out || !module_) return false;
    // An object that came is an object made, whatever the class object answered.
    com::create_from_library(module_, clsid, iid, out);
    return *out != nullptr;
}

}  // namespace zq::sim_class
