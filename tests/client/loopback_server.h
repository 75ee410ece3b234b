// A small HTTP server on 127.0.0.1 for the queue client's tests: it records each request and
// answers it as told (well, late, byte by byte, with garbage, with an error status, by hanging
// up, or never).
// One thread per connection; a connection is closed after one answer unless the plan keeps it.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// drop_kept answers the first request of each connection and keeps the connection, then closes
// it without a reply when the next request comes: a server whose idle limit runs out just as a
// query arrives. answer_then_close answers as on a kept connection, then closes it at once.
// The other forms of an answer: chunked (in small chunks, with an extension and a trailer, the
// connection kept), until_close (no length, the body ends with the connection), interim (a
// 100 Continue first), claims_huge (a 200 whose length is over the client's limit) and not_http.
enum class reply_mode {
    answer,
    late_answer,
    trickle,
    error_status,
    hang_up,
    silent,
    drop_kept,
    answer_then_close,
    chunked,
    until_close,
    interim,
    claims_huge,
    not_http
};

struct reply_plan {
    reply_mode mode = reply_mode::answer;
    int status = 200;         // for error_status
    std::string body;         // for answer, late_answer and trickle (garbage is a body too)
    DWORD delay_ms = 0;       // for late_answer; for trickle, between two bytes of the body
    bool keep_alive = false;  // for answer: keep the connection for further requests
};

struct received_request {
    std::string method, path, content_type, body;
};

class loopback_server {
public:
    loopback_server();
    loopback_server(const loopback_server&) = delete;
    loopback_server& operator=(const loopback_server&) = delete;
    ~loopback_server();

    bool listening() const { return listener_ != INVALID_SOCKET; }
    unsigned short port() const { return port_; }
    void plan(const reply_plan& plan);
    std::vector<received_request> requests();
    size_t replies_sent() const { return replies_; }
    size_t connections_accepted() const { return accepted_; }
    // Closes every connection and waits for their threads.
    void stop();

    // A loopback port on which nothing listens (it was free a moment ago).
    static unsigned short unused_port();

private:
    void accept_loop();
    void serve(SOCKET s);

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    HANDLE stopping_;
    std::thread acceptor_;
    std::mutex lock_;
    reply_plan plan_;
    std::vector<received_request> requests_;
    std::vector<SOCKET> open_;
    std::vector<std::thread> connections_;
    std::atomic<size_t> replies_{0};
    std::atomic<size_t> accepted_{0};
    bool stopped_ = false;
};
