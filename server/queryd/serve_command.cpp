/*
 * Runs the query server from address check to shutdown. Settings and handlers are in place before
 * the socket is bound, and the address is printed only once clients can connect. The main thread
 * then stays in the listen loop until a signal makes the waiting thread stop the server. Handlers
 * refer to locals of this function, which is sound because the loop returns only after its worker
 * threads have finished.
 */
#include "queryd/serve_command.h"

#include "queryd/catalogue_readers.h"
#include "queryd/listen_address.h"
#include "queryd/query_handler.h"
#include "queryd/serve_threads.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

constexpr std::size_t max_request_bytes = 64 * 1024;

void report(const std::string& text) { std::fprintf(stderr, "queryd: %s\n", text.c_str()); }

// SIGINT and SIGTERM are blocked in every thread and taken by one waiting thread, which stops
// the server from ordinary code rather than from a signal handler.
class stop_on_signal {
public:
    // The mask must be set before any thread starts, since new threads inherit it; an unmasked
    // thread would let SIGTERM kill the process.
    explicit stop_on_signal(httplib::Server& server) : server_(server) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] { wait(); });
    }
    ~stop_on_signal() {
        // The flag goes first, so a waiter woken by the SIGTERM below sees it and leaves without
        // calling stop().
        listening_done_ = true;
        pthread_kill(waiter_.native_handle(), SIGTERM);  // wakes the waiter if no signal came
        waiter_.join();
    }
    stop_on_signal(const stop_on_signal&) = delete;
    stop_on_signal& operator=(const stop_on_signal&) = delete;

private:
    void wait() {
        int received = 0;
        sigwait(&signals_, &received);
        // A stop before the listen loop has started is not heard: repeat until it has ended.
        while (!listening_done_) {
            server_.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    httplib::Server& server_;
    sigset_t signals_;
    std::atomic<bool> listening_done_{false};
    std::thread waiter_;
};

void set_reply(httplib::Response& res, const http_reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace

int run_serve(const std::string& db_path, const std::string& listen, bool allow_remote) {
    std::string error;
    std::optional<listen_address> address = parse_listen_address(listen, error);
    if (!address) {
        report("--listen: " + error);
        return 2;
    }
    // Refused before the database is opened, with the status of a usage error.
    if (!address->loopback && !allow_remote) {
        report("--listen: " + address->host +
               " is not a loopback address; add --allow-remote to listen on it");
        return 2;
    }
    std::unique_ptr<catalogue_readers> readers = catalogue_readers::open(db_path, error);
    if (!readers) {
        report("cannot open database " + db_path + ": " + error);
        return 1;
    }

    // Writing to a connection the client has closed would otherwise end the process; now the write
    // just fails.
    std::signal(SIGPIPE, SIG_IGN);
    httplib::Server server;
    // Larger bodies are refused by the library with 413, which the error handler below turns into
    // 400.
    server.set_payload_max_length(max_request_bytes);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    connection_settings settings;
    // Must precede binding, because the socket options are applied when the listening socket is
    // created.
    settings.apply(server);

    server.Post("/query", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            std::string why;
            catalogue_readers::lease cat = readers->take(why);
            if (!cat.get()) {
                set_reply(res, {500, "text/plain", "cannot open the catalogue: " + why + "\n"});
                return;
            }
            set_reply(res, answer_query(*cat.get(), req.body));
        } catch (const std::exception& e) {
            set_reply(res, {500, "text/plain", std::string("internal error: ") + e.what() + "\n"});
        }
    });
    server.Get("/query", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "POST");
        set_reply(res, {405, "text/plain", "use POST /query\n"});
    });
    // The library calls this for error statuses, including those set by the handlers above.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&,
                                                                     httplib::Response& res) {
        if (res.status == 413) {
            // An oversized record is a malformed request like any other.
            set_reply(res, {400, "text/plain",
                            "the request is larger than " + std::to_string(max_request_bytes) + " bytes\n"});
            return httplib::Server::HandlerResponse::Handled;
        }
        if (res.body.empty()) {
            std::string reason = res.status == 404 ? "no such resource; use POST /query" : "request refused";
            set_reply(res, {res.status, "text/plain", reason + "\n"});
            return httplib::Server::HandlerResponse::Handled;
        }
        // A reply that already has a body, such as a 400 with its reason, goes out as it is.
        return httplib::Server::HandlerResponse::Unhandled;
    }));

    // Declared after server, so it is destroyed first and its thread never touches a dead server.
    // This also holds when binding fails and the function returns early.
    stop_on_signal stopper(server);
    int port = address->port;
    if (port == 0) {
        // The library returns the port the system chose, or a negative number on failure; from
        // here on 0 means not bound.
        port = server.bind_to_any_port(address->host);
        if (port < 0) port = 0;
    } else if (!server.bind_to_port(address->host, port)) {
        port = 0;
    }
    if (port == 0) {
        report("cannot listen on " + listen);
        return 1;
    }
    // Possible only after binding, when the library has created the socket and started listening
    // with its own backlog.
    settings.widen_backlog();
    std::printf("listening on %s\n", format_address(*address, port).c_str());
    // Output to a pipe is buffered, and a parent process waiting for the address would not see the
    // line without this.
    std::fflush(stdout);

    server.listen_after_bind();
    return 0;
}
