/*
 * Keeps one zq_client for the whole process and counts its users under client_module_mutex, while
 * the zq_client separately counts its starts without taking that lock. A started module has to be
 * stopped before it is released, since the last release deletes the instance.
 */
#include "client_module.h"

namespace zq::sim_class {
namespace {

zq_client* instance = nullptr;
int32_t users = 0;

}  // namespace

zq_client::zq_client(const std::wstring& path) : com_object(path) {}

zq_client::~zq_client() = default;

bool zq_client::start(int32_t first, int32_t second) {
    if (start_count_ > 0) {
        // Later starts only count and drop their arguments: after start(0, 1) has succeeded,
        // start(2, 3) returns true without reaching the module, and it takes two stops before Stop
        // is called.
        ++start_count_;
        return true;
    }
    IZqClientModule* module = object();
    if (!module) return false;
    if (FAILED(module->Start(first, second))) {
        module->Stop();
        return false;
    }
    start_count_ = 1;
    return true;
}

void zq_client::stop() {
    if (start_count_ == 0) return;
    if (--start_count_ == 0) object()->Stop();
}

HRESULT zq_client::query_object(REFGUID object_id, REFIID iid, void** out) {
    IZqClientModule* module = object();
    if (!module) return E_UNEXPECTED;
    return module->QueryObject(object_id, iid, out);
}

void acquire_client_module() {
    zq::win32::multithread::scoped_lock hold(client_module_mutex);
    if (instance) {
        ++users;
        return;
    }
    instance = new zq_client(client_module_path);
    users = 1;
}

void release_client_module() {
    zq::win32::multithread::scoped_lock hold(client_module_mutex);
    if (users == 0) return;
    if (--users == 0) {
        delete instance;
        instance = nullptr;
    }
}

zq_client* client_module_instance() { return instance; }

int32_t client_module_users() { return users; }

}  // namespace zq::sim_class
