// query_bench's floor for serving: a plain cpp-httplib server, set up as queryd is (threads,
// kept connections, Nagle off), that answers every POST /query with the same fixed body.
//   fixed_body_server BODY_FILE    prints "listening on 127.0.0.1:PORT", stops on SIGTERM
#include "queryd/serve_threads.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fixed_body_server BODY_FILE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "fixed_body_server: cannot read %s\n", argv[1]);
        return 1;
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    connection_settings settings;
    settings.apply(server);
    server.Post("/query", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) {
        std::fputs("fixed_body_server: cannot listen\n", stderr);
        return 1;
    }
    settings.widen_backlog();
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    std::thread stopper([&] {
        int received = 0;
        sigwait(&stop_signals, &received);
        server.stop();
    });
    server.listen_after_bind();
    stopper.join();
    return 0;
}
