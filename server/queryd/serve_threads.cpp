#include "queryd/serve_threads.h"

#include "queryd/usable_cores.h"

#include <algorithm>
#include <sys/socket.h>

unsigned serve_thread_count() { return std::max(16u, 4 * usable_cores()); }

void connection_settings::apply(httplib::Server& server) {
    const unsigned threads = serve_thread_count();
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_keep_alive_max_count(keep_alive_requests);
    // An idle kept-alive connection holds a thread, and stopping waits for the threads.
    server.set_keep_alive_timeout(1);
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
    // server bind the same port and silently take a share of this one's queries.
    std::shared_ptr<int> listener = listener_;
    server.set_socket_options([listener](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listener = sock;
    });
    // Headers and body go out in separate writes; without this each answer waits for the
    // client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
}

void connection_settings::widen_backlog() const {
    // Listening again on a listening socket only changes its backlog.
    if (*listener_ >= 0) ::listen(*listener_, SOMAXCONN);
}
