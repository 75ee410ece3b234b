#include "loopback_server.h"
#include <ws2tcpip.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

struct winsock {
    winsock() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
    ~winsock() { WSACleanup(); }
};

// Started once, by the first server, before any client worker runs: Wine counts the starts
// without a lock, so a start here must not meet a worker's start or cleanup.
void start_winsock() { static winsock started; }

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool send_all(SOCKET s, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may accept only part of the data, so each round continues at the first unsent byte.
        int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

// Reads one request: headers, then Content-Length bytes of body.
bool read_request(SOCKET s, received_request& out) {
    std::string data;
    char chunk[4096];
    size_t header_end;
    // The blank line may be split between two reads, so the search covers all data so far. A
    // client that closes a kept connection makes recv return 0, and the false result ends the loop
    // in serve().
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        data.append(chunk, n);
    }
    std::string head = data.substr(0, header_end);
    // Bytes read beyond the blank line already belong to the body.
    std::string rest = data.substr(header_end + 4);

    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    // The path lies between the first and last space: "POST /q HTTP/1.1" gives sp1 = 4 and sp2 =
    // 7, so two characters from 5, "/q". A line with a single space is refused, as both are then
    // equal.
    size_t sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) return false;
    out.method = request_line.substr(0, sp1);
    out.path = request_line.substr(sp1 + 1, sp2 - sp1 - 1);

    size_t length = 0;
    size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length") length = std::strtoul(value.c_str(), nullptr, 10);
        if (name == "content-type") out.content_type = value;
    }
    while (rest.size() < length) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        rest.append(chunk, n);
    }
    out.body = rest.substr(0, length);
    return true;
}

// The body comes last, which the trickle mode relies on to find where the headers end.
std::string response(int status, const char* reason, const std::string& body, bool keep = false) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           (keep ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + body;
}

}  // namespace

// Manual reset: once set, the event stays set and releases every connection thread that waits on
// it, now or later.
loopback_server::loopback_server() : stopping_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    start_winsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, SOMAXCONN) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (s != INVALID_SOCKET) closesocket(s);
        return;
    }
    listener_ = s;
    // The bind was to port 0, so the system chose the port and getsockname filled it in.
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

loopback_server::~loopback_server() {
    stop();
    CloseHandle(stopping_);
}

void loopback_server::plan(const reply_plan& plan) {
    std::lock_guard<std::mutex> hold(lock_);
    plan_ = plan;
}

std::vector<received_request> loopback_server::requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void loopback_server::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Lets the destructor run after an explicit stop().
        if (stopped_) return;
        stopped_ = true;
        SetEvent(stopping_);
        // Closing the listener makes the blocked accept fail, which ends accept_loop().
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        // Shutdown wakes a thread blocked in recv but leaves the handle open, as serve() closes
        // it.
        for (SOCKET s : open_) shutdown(s, SD_BOTH);
    }
    // Joined before connections_ is taken, since the acceptor may still add a thread, and without
    // lock_, which it may need to finish.
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> hold(lock_);
        threads.swap(connections_);
    }
    // Also joined without lock_, because serve() takes it on its way out.
    for (auto& t : threads) t.join();
}

void loopback_server::accept_loop() {
    for (;;) {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> hold(lock_);
        // A connection accepted while stop() ran was not in open_ for its shutdown pass, so it is
        // closed here instead of served.
        if (stopped_) {
            closesocket(s);
            return;
        }
        open_.push_back(s);
        ++accepted_;
        connections_.emplace_back([this, s] { serve(s); });
    }
}

void loopback_server::serve(SOCKET s) {
    received_request request;
    for (size_t on_this_connection = 0; read_request(s, request); ++on_this_connection) {
        reply_plan plan;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
            // Working on a copy frees lock_ during slow replies; a new plan takes effect from the
            // next request.
            plan = plan_;
        }
        bool sent = false, keep = false;
        switch (plan.mode) {
            case reply_mode::answer:
                keep = plan.keep_alive;
                sent = send_all(s, response(200, "OK", plan.body, keep));
                break;
            case reply_mode::late_answer:
                // A timeout means the delay passed in full; if the server is stopping, nothing is
                // sent.
                if (WaitForSingleObject(stopping_, plan.delay_ms) == WAIT_TIMEOUT)
                    sent = send_all(s, response(200, "OK", plan.body));
                break;
            case reply_mode::trickle: {
                std::string whole = response(200, "OK", plan.body);
                const size_t head = whole.size() - plan.body.size();
                sent = send_all(s, whole.substr(0, head));
                // The headers went out in one piece; each body byte now waits delay_ms first, so
                // 10 bytes at 200 ms take about 2 seconds.
                for (size_t i = head; sent && i < whole.size(); ++i) {
                    if (WaitForSingleObject(stopping_, plan.delay_ms) != WAIT_TIMEOUT)
                        sent = false;
                    else
                        sent = send_all(s, whole.substr(i, 1));
                }
                break;
            }
            case reply_mode::error_status:
                sent = send_all(s, response(plan.status, "Failed", "{\"error\": \"failed\"}"));
                break;
            case reply_mode::hang_up: break;
            case reply_mode::silent: WaitForSingleObject(stopping_, INFINITE); break;
            case reply_mode::answer_then_close:
                // The reply omits "Connection: close" but keep stays false, so the connection
                // closes although the client was not told.
                sent = send_all(s, response(200, "OK", plan.body, true));
                break;
            case reply_mode::chunked: {
                std::string text =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
                // Chunks of at most 7 bytes: a 16-byte body goes out as 7, 7 and 2. The first size
                // line carries an extension, "7;first=yes", and a trailer follows the final zero
                // chunk, so the client must cope with both.
                for (size_t at = 0; at < plan.body.size(); at += 7) {
                    const std::string piece = plan.body.substr(at, 7);
                    char size[16];
                    std::snprintf(size, sizeof size, "%zx", piece.size());
                    text += std::string(size) + (at == 0 ? ";first=yes" : "") + "\r\n" + piece + "\r\n";
                }
                text += "0\r\nX-Trailer: end\r\n\r\n";
                sent = keep = send_all(s, text);
                break;
            }
            case reply_mode::until_close:
                // With no length given, the close that follows marks the end of the body.
                sent = send_all(s, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + plan.body);
                break;
            case reply_mode::interim:
                sent = keep = send_all(s, "HTTP/1.1 100 Continue\r\n\r\n") &&
                              send_all(s, response(200, "OK", plan.body, true));
                break;
            case reply_mode::claims_huge:
                // Announces 17000000 bytes, sends one and closes.
                sent = send_all(s, "HTTP/1.1 200 OK\r\nContent-Length: 17000000\r\n\r\n{");
                break;
            case reply_mode::not_http: sent = send_all(s, "SSH-2.0-OpenSSH_9.2\r\n\r\n"); break;
            case reply_mode::drop_kept:
                // The first request on a connection is answered and the connection kept; the
                // second gets no reply, just the close.
                if (on_this_connection == 0) sent = keep = send_all(s, response(200, "OK", plan.body, true));
                break;
        }
        if (sent) ++replies_;
        if (!keep) break;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Removed and closed under one hold of lock_, so stop() can't shut down a handle that is
    // already closed and perhaps reused.
    open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
    shutdown(s, SD_SEND);
    closesocket(s);
}

// Binds to port 0 to have the system pick a free port, then closes the socket without listening on
// it.
unsigned short loopback_server::unused_port() {
    start_winsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(s);
    return ntohs(address.sin_port);
}
