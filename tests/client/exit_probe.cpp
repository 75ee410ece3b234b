// A process that leaves queries outstanding and then goes away, as a host may: run by
// client_exit_test. Usage: client_exit_probe MODE PORT. Exit status 0 when all went as expected.
//   exit-outstanding   posts to a server that never answers and exits with the queries waiting
//   unload-outstanding posts, Uninits, releases everything and frees both libraries while the
//                      workers still wait, then waits for the workers to time out and leave
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "host_libraries.h"
#include "com/bstr.h"

namespace {

const GUID probe_identity = {0x7e57c11e, 0x0e61, 0x4b7a, {0x81, 0x1a, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71}};

struct probe {
    host_library* client = new host_library(L"zq_client.dll");
    data_library* data = new data_library();
    com::com_ptr<IZqClientModule> module;
    com::com_ptr<IZqQueueClient> queue;

    bool connect(unsigned short port) {
        if (!client->loaded() || !data->loaded()) return false;
        if (FAILED(client->create(CLSID_ZqClientModule, IID_IZqClientModule, module.put_void())))
            return false;
        module->Start(0, 1);
        com::com_ptr<IZqClientContext> context;
        module->QueryObject(probe_identity, IID_IZqClientContext, context.put_void());
        module->QueryObject(CLSID_ZqQueueClient, IID_IZqQueueClient, queue.put_void());
        if (!queue) return false;
        com::bstr host(L"127.0.0.1");
        return SUCCEEDED(queue->Init(host.get(), port));
    }

    bool post_some() {
        for (LONG cookie = 1; cookie <= 3; ++cookie) {
            auto request = data->new_record();
            auto answer = data->new_record();
            set_string(request.get(), "cid", "probe");
            HRESULT hr = queue->Post(cookie, lent(request.get()), lent(answer.get()), 0);
            if (FAILED(hr)) {
                fprintf(stderr, "Post of query %ld failed: 0x%08lx\n", cookie,
                        static_cast<unsigned long>(hr));
                return false;
            }
        }
        pump_for(300);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 10;
    const unsigned short port = static_cast<unsigned short>(std::atoi(argv[2]));
    const bool unload = std::strcmp(argv[1], "unload-outstanding") == 0;
    SetEnvironmentVariableW(L"ZQ_QUERY_SERVER", nullptr);  // the server is the one on PORT
    if (unload) SetEnvironmentVariableW(L"ZQ_QUERY_TIMEOUT_MS", L"500");

    auto* p = new probe();
    if (!p->connect(port)) return 11;
    if (!p->post_some()) return 12;
    if (!unload) return 0;  // everything still held, the workers still waiting

    p->queue->Uninit();
    p->queue.reset();
    p->module->Stop();
    p->module.reset();
    if (p->client->can_unload_now() != S_OK) return 13;
    delete p->data;
    delete p->client;
    // The waiting workers keep the code they run loaded...
    if (!GetModuleHandleW(L"zq_client.dll")) return 14;
    // ...until their queries time out and they leave.
    for (int i = 0; i < 100 && GetModuleHandleW(L"zq_client.dll"); ++i) Sleep(100);
    if (GetModuleHandleW(L"zq_client.dll")) return 15;
    return 0;
}
