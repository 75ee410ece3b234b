#include "http_exchange.h"
#include <ws2tcpip.h>
#include <chrono>
#include <httplib.h>

namespace {

std::string utf8_of(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool resolves(const std::string& host) {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

}  // namespace

struct query_connection::state {
    state(const std::string& host, INTERNET_PORT port, DWORD timeout)
        : host(host), client(host, port), timeout_ms(timeout) {
        // The Host header names an IPv6 address in brackets, as a URL does.
        const bool v6 = host.find(':') != std::string::npos;
        host_header = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
        const std::chrono::milliseconds t(timeout);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_connection_timeout(t);
        client.set_read_timeout(t);
        client.set_write_timeout(t);
    }

    std::string host;
    std::string host_header;
    httplib::Client client;
    DWORD timeout_ms;
};

query_connection::query_connection(const server_endpoint& endpoint, DWORD timeout_ms)
    : state_(std::make_unique<state>(utf8_of(endpoint.host), endpoint.port, timeout_ms)) {}

query_connection::~query_connection() = default;

http_outcome query_connection::exchange(const std::string& body) {
    http_outcome out;
    for (int attempt = 0;; ++attempt) {
        const bool kept = state_->client.is_socket_open() != 0;
        const ULONGLONG started = GetTickCount64();

        httplib::Request request;
        request.method = "POST";
        request.path = "/query";
        request.headers = {{"Host", state_->host_header}, {"User-Agent", "zq_client/1.0"},
                           {"Content-Type", "application/json"}};
        request.body = body;
        std::string answer;
        bool too_large = false;
        // The body is read whatever the status, so the connection can serve the next query.
        request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
            if (answer.size() + size > max_answer_bytes) {
                too_large = true;
                return false;
            }
            answer.append(data, size);
            return true;
        };

        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        const bool answered = state_->client.send(request, response, error);
        if (answered) {
            if (response.status != 200) {
                out.result = http_status_failure(static_cast<DWORD>(response.status));
                return out;
            }
            out.result = S_OK;
            out.body = std::move(answer);
            return out;
        }

        if (too_large) {
            out.result = response.status == 200 ? HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE)
                                                : http_status_failure(static_cast<DWORD>(response.status));
            return out;
        }
        // A read or write that gave up after the whole timeout is a timeout, not a lost connection.
        const ULONGLONG spent = GetTickCount64() - started;
        const bool timed_out = spent * 10 >= static_cast<ULONGLONG>(state_->timeout_ms) * 9;
        switch (error) {
        case httplib::Error::Connection:
            out.result = HRESULT_FROM_WIN32(resolves(state_->host) ? ERROR_WINHTTP_CANNOT_CONNECT
                                                                   : ERROR_WINHTTP_NAME_NOT_RESOLVED);
            return out;
        case httplib::Error::ConnectionTimeout:
            out.result = HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT);
            return out;
        case httplib::Error::Read:
        case httplib::Error::Write:
            if (timed_out) {
                out.result = HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT);
                return out;
            }
            // The server closed the kept connection before answering (its idle limit ran out as
            // the query arrived): the query is a lookup and safe to send again, once, on a
            // connection of its own. The failed send has already closed the old one.
            if (kept && attempt == 0 && response.status == -1) continue;
            out.result = HRESULT_FROM_WIN32(ERROR_WINHTTP_CONNECTION_ERROR);
            return out;
        default:
            out.result = E_FAIL;
            return out;
        }
    }
}
