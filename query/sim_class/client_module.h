// The process-wide client module instance of the host's zq_client.dll.
//
// The first acquire makes the instance from client_module_path and the last release destroys it,
// under client_module_mutex, the one lock of the add-in. Starting and stopping the module keep
// their own count.
#pragma once
#include <cstdint>
#include <string>
#include "host_interfaces.h"
#include "query/win32/com_object.h"
#include "query/win32/mutex.h"

namespace zq::sim_class {

// Path from which the client module is made; a module-level object of the add-in.
extern std::wstring client_module_path;

// The lock around making and destroying the instance; a module-level object of the add-in, made
// when the module loads and closed when it unloads.
extern zq::win32::multithread::mutex client_module_mutex;

class zq_client : public zq::win32::com_object<&CLSID_ZqClientModule, IZqClientModule> {
public:
    explicit zq_client(const std::wstring& path);
    ~zq_client() override;

    // IZqClientModule::Start on the first successful start only; true when the module counts as
    // started. A failed Start is followed at once by Stop and leaves the count at 0.
    bool start(int32_t first, int32_t second);
    // IZqClientModule::Stop when the last start is stopped; nothing without a started module.
    void stop();
    // IZqClientModule::QueryObject; E_UNEXPECTED without a module object.
    HRESULT query_object(REFGUID object, REFIID iid, void** out);

private:
    int32_t start_count_ = 0;
};

// One more user of the instance, made from client_module_path when there is none.
void acquire_client_module();
// One user fewer; the last one destroys the instance.
void release_client_module();

// The instance, or null when no user holds it.
zq_client* client_module_instance();
// The number of acquires not yet released.
int32_t client_module_users();

}  // namespace zq::sim_class
