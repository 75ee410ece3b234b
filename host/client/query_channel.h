// The part of a connected queue client that its worker threads share: where the server is, the
// queries waiting for a worker, and the answers waiting for the owning thread. Each worker keeps
// its own connection to the server open between the queries it sends.
//
// The owning thread submits encoded requests and takes finished ones back; a worker tells it
// that something finished by posting a message to its window. No COM object ever crosses to a
// worker. Workers hold a reference to the channel and one to the module, so neither goes away
// under them: a queue client may be released, and the DLL freed, while a worker still waits for
// a server, and the worker then finishes, drops what it holds and leaves.
//
// A worker is started only when it already runs: a host may call ExitProcess the moment Post
// returns, and Wine 8 takes the whole process down with SIGSEGV when it kills a thread that is
// still in its start (registered with the wine server, not yet in Windows code: the thread's
// segment registers are not set up, and its SIGQUIT handler faults).
#pragma once
#include <windows.h>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "com/unique_handle.h"
#include "server_endpoint.h"

struct finished_query {
    uint64_t id = 0;
    HRESULT result = E_FAIL;
    std::string body;
};

class query_channel {
public:
    // A channel to endpoint whose workers post `message` to `window` when a query finishes.
    static HRESULT open(const server_endpoint& endpoint, DWORD timeout_ms, HWND window, UINT message,
                        query_channel** out);

    void add_ref();
    void release();

    // Queues one query. Fails once closed, or when no worker can be had at all.
    HRESULT submit(uint64_t id, std::string body);
    // Drops a query that no worker has started yet; one already under way finishes unheard.
    void withdraw(uint64_t id);
    // The next finished query, oldest first.
    bool take_finished(finished_query& out);
    // Stops all notification and lets idle workers leave; queries under way finish unheard.
    void close();

private:
    struct queued_query {
        uint64_t id;
        std::string body;
    };

    query_channel(const server_endpoint& endpoint, HWND window, UINT message, DWORD timeout_ms);
    ~query_channel();

    HRESULT start_worker();
    static DWORD WINAPI worker_main(void* param);
    void work();

    volatile LONG refs_ = 1;
    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE work_ready_;
    com::unique_event worker_started_;  // set by each worker as it starts; start_worker waits for it
    const server_endpoint endpoint_;
    HWND window_;  // null once closed
    UINT message_;
    DWORD timeout_ms_;
    bool closed_ = false;
    std::deque<queued_query> waiting_;
    std::vector<finished_query> finished_;
    unsigned workers_ = 0;
    unsigned idle_ = 0;
};
