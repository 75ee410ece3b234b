#include "kept_connection.h"
#include <ws2tcpip.h>
#include <cstdlib>
#include <utility>

kept_connection::kept_connection(std::string host, std::string port)
    : host_(std::move(host)), port_(std::move(port)) {}

std::string kept_connection::request_for(const std::string& body) const {
    return "POST /query HTTP/1.1\r\nHost: " + host_ + ":" + port_ +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

bool kept_connection::connect_to_server() {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found) != 0) return false;
    com::unique_socket s(socket(found->ai_family, found->ai_socktype, found->ai_protocol));
    const bool connected = s && connect(s.get(), found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    freeaddrinfo(found);
    if (!connected) return false;
    const BOOL yes = TRUE;
    const DWORD wait_ms = 10000;
    setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
    socket_ = std::move(s);
    return true;
}

bool kept_connection::exchange(const std::string& request, std::string& body) {
    if (!socket_ && !connect_to_server()) return false;
    if (send(socket_.get(), request.data(), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size())) {
        socket_.reset();
        return false;
    }
    std::string answer;
    size_t head_end = std::string::npos;
    size_t whole = std::string::npos;
    bool server_closes = false;
    while (whole == std::string::npos || answer.size() < whole) {
        const int n = recv(socket_.get(), buffer_.data(), static_cast<int>(buffer_.size()), 0);
        if (n <= 0) {
            socket_.reset();
            return false;
        }
        answer.append(buffer_.data(), static_cast<size_t>(n));
        if (whole == std::string::npos && (head_end = answer.find("\r\n\r\n")) != std::string::npos) {
            const size_t length = answer.find("Content-Length: ");
            if (length == std::string::npos || length > head_end) {
                socket_.reset();
                return false;
            }
            whole = head_end + 4 + std::strtoul(answer.c_str() + length + 16, nullptr, 10);
            server_closes = answer.find("Connection: close") < head_end;
        }
    }
    if (server_closes || answer.size() > whole) socket_.reset();
    body.assign(answer, head_end + 4, whole - head_end - 4);
    return answer.compare(0, 12, "HTTP/1.1 200") == 0;
}
