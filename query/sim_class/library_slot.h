// A host library held by path, counted by its users, making objects through its class objects.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <string>

namespace zq::sim_class {

class library_slot {
public:
    constexpr library_slot() = default;
    library_slot(const library_slot&) = delete;
    library_slot& operator=(const library_slot&) = delete;

    // Loads the library from path unless one is held; counts one more user. True when held.
    bool acquire(const std::wstring& path);

    // Asks the library's DllCanUnloadNow (answer ignored), drops a user, frees it at zero.
    void release();

    // An object of clsid through the library's DllGetClassObject; true when out is non-null.
    bool create_object(REFCLSID clsid, REFIID iid, void** out);

    HMODULE module() const { return module_; }
    LONG users() const { return users_; }

private:
    HMODULE module_ = nullptr;
    volatile LONG users_ = 0;
};

// The two process-wide slots; constexpr-constructed, so constant-initialised before any other static.
extern library_slot zq_data_library;
extern library_slot zq_nodeident_library;

}  // namespace zq::sim_class
