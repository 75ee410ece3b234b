#include "http_exchange.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#include <algorithm>
#include <vector>
#include "com/critical_section.h"
#include "com/unique_socket.h"
#include "http_answer_reader.h"

namespace {

std::string utf8_of(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

HRESULT socket_failure(int error) {
    switch (error) {
        case WSAETIMEDOUT: return HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT);
        case WSAENOBUFS: return E_OUTOFMEMORY;
        default: return HRESULT_FROM_WIN32(ERROR_WINHTTP_CONNECTION_ERROR);
    }
}

// Winsock is started once for all of this module's connections, under a lock of the module's
// own. Wine counts WSAStartup and WSACleanup without a lock: workers opening and closing their
// connections at the same moment lost updates of that count, and once it fell to zero Wine closed
// every socket of the process and refused every later one (WSANOTINITIALISED), the host's too.
com::critical_section winsock_lock;
unsigned winsock_users = 0;  // connections holding it; WSAStartup ran as the first came

class winsock_user {
public:
    winsock_user() {
        com::lock_guard hold(winsock_lock);
        WSADATA data;
        started_ = winsock_users > 0 || WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (started_) ++winsock_users;
    }
    winsock_user(const winsock_user&) = delete;
    winsock_user& operator=(const winsock_user&) = delete;
    ~winsock_user() {
        if (!started_) return;
        com::lock_guard hold(winsock_lock);
        if (--winsock_users == 0) WSACleanup();
    }
    bool started() const { return started_; }

private:
    bool started_;
};

// A connect that gives up after timeout_ms; the socket is blocking again afterwards.
HRESULT connect_within(SOCKET s, const addrinfo& a, DWORD timeout_ms) {
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return socket_failure(WSAGetLastError());
    if (connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready == 0) return HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT);
        int error = 0, size = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        if (ready < 0 || FD_ISSET(s, &failed) || error != 0)
            return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT);
    }
    non_blocking = 0;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return socket_failure(WSAGetLastError());
    return S_OK;
}

}  // namespace

struct query_connection::state : answer_source {
    state(const server_endpoint& endpoint, DWORD timeout)
        : host(utf8_of(endpoint.host)), port(endpoint.port), timeout_ms(timeout) {
        // The Host header names an IPv6 address in brackets, as a URL does.
        const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        head_start = "POST /query HTTP/1.1\r\nHost: " + name + ":" + std::to_string(port) +
                     "\r\nUser-Agent: zq_client/1.0\r\nContent-Type: application/json\r\nContent-Length: ";
    }

    HRESULT open();
    HRESULT send_all(const std::string& data);
    HRESULT receive(std::string& into) override;

    winsock_user winsock;
    const std::string host;
    const INTERNET_PORT port;
    const DWORD timeout_ms;
    std::string head_start;
    com::unique_socket sock;
    std::string unread;                                       // bytes received past the last answer
    std::vector<char> buffer = std::vector<char>(64 * 1024);  // a whole answer, mostly, in one receive
};

// Each address of the host in turn.
HRESULT query_connection::state::open() {
    sock.reset();
    unread.clear();
    if (!winsock.started()) return HRESULT_FROM_WIN32(ERROR_WINHTTP_INTERNAL_ERROR);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_NAME_NOT_RESOLVED);

    HRESULT result = HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        com::unique_socket s(socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (!s) continue;
        result = connect_within(s.get(), *a, timeout_ms);
        if (FAILED(result)) continue;
        const DWORD t = timeout_ms;
        const BOOL yes = TRUE;
        setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
        setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
        setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        sock = std::move(s);
        break;
    }
    freeaddrinfo(found);
    return result;
}

HRESULT query_connection::state::send_all(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const int chunk = static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 30));
        const int n = send(sock.get(), data.data() + sent, chunk, 0);
        if (n == SOCKET_ERROR) return socket_failure(WSAGetLastError());
        sent += static_cast<size_t>(n);
    }
    return S_OK;
}

HRESULT query_connection::state::receive(std::string& into) {
    const int n = recv(sock.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n == 0) return S_FALSE;
    if (n == SOCKET_ERROR) return socket_failure(WSAGetLastError());
    into.append(buffer.data(), static_cast<size_t>(n));
    return S_OK;
}

query_connection::query_connection(const server_endpoint& endpoint, DWORD timeout_ms)
    : state_(std::make_unique<state>(endpoint, timeout_ms)) {}

query_connection::~query_connection() = default;

http_outcome query_connection::exchange(const std::string& body) {
    http_outcome out;
    state& c = *state_;
    const std::string request = c.head_start + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int attempt = 0;; ++attempt) {
        const bool kept = static_cast<bool>(c.sock);
        if (!kept) {
            HRESULT hr = c.open();
            if (FAILED(hr)) {
                out.result = hr;
                return out;
            }
        }
        http_answer answer;
        HRESULT hr = c.send_all(request);
        if (SUCCEEDED(hr)) hr = read_http_answer(c, c.unread, max_answer_bytes, answer);
        // A connection is kept only after a whole answer that allows it, with nothing after it.
        if (FAILED(hr) || !answer.keep_connection || !c.unread.empty()) c.sock.reset();

        if (SUCCEEDED(hr)) {
            out.result = answer.status == 200 ? S_OK : http_status_failure(answer.status);
            if (answer.status == 200) out.body = std::move(answer.body);
            return out;
        }
        // The server closed the kept connection before answering (its idle limit ran out as the
        // query arrived): the query is a lookup and safe to send again, once, on a new connection.
        if (kept && attempt == 0 && !answer.anything_received &&
            hr != HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT))
            continue;
        // An answer with an error status stays that error, however its body went.
        out.result = answer.status != 0 && answer.status != 200 ? http_status_failure(answer.status) : hr;
        return out;
    }
}
