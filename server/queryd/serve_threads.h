#pragma once
#include <httplib.h>

#include <memory>

// How a server of queryd's shape answers: on a fixed pool of threads, each kept-alive connection
// holding one thread while it lasts, Nagle's algorithm off. query_bench sets its plain server up
// the same way, so the two differ only in what they do per request.

// Four threads per usable core, at least 16: a kept connection mostly waits for its client's next
// query, and a lookup is short, so far more connections than cores can be served at once.
unsigned serve_thread_count();

// Requests one kept connection may carry before the server closes it; then its thread goes to a
// connection that was waiting for one.
constexpr std::size_t keep_alive_requests = 1000;

class connection_settings {
public:
    // Before the server binds.
    void apply(httplib::Server& server);
    // After it has bound: the library listens with a backlog of 5, which drops the connections
    // of more clients than that arriving at once (they then retry a second later).
    void widen_backlog() const;

private:
    std::shared_ptr<int> listener_ = std::make_shared<int>(-1);
};
