// The platform's floor for bench/query/run: the same sequential queries as the host sends, from
// the least a Windows program can do under the same Wine: plain Winsock, one kept-alive
// connection with Nagle's algorithm off, each request in one send, each answer received into
// one large buffer. It expects queryd's answers (a Content-Length on each) and opens a new
// connection when the server closes one. Prints: count total_ms p50_ms p99_ms.
//   floor_client HOST PORT CID COUNT
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "sample_request.h"

namespace {

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

SOCKET connect_to(const char* host, const char* port) {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) != 0) return INVALID_SOCKET;
    SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    const BOOL yes = TRUE;
    const DWORD wait_ms = 10000;
    if (s != INVALID_SOCKET) {
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
    }
    return s;
}

// One request and its answer; false when the connection failed or the answer was not 200.
bool query(SOCKET s, const std::string& request, std::vector<char>& buffer, bool& server_closes) {
    if (send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
        return false;
    std::string answer;
    size_t whole = std::string::npos;
    while (whole == std::string::npos || answer.size() < whole) {
        const int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n <= 0) return false;
        answer.append(buffer.data(), static_cast<size_t>(n));
        const size_t head_end = answer.find("\r\n\r\n");
        if (whole == std::string::npos && head_end != std::string::npos) {
            const size_t length = answer.find("Content-Length: ");
            if (length == std::string::npos || length > head_end) return false;
            whole = head_end + 4 + std::strtoul(answer.c_str() + length + 16, nullptr, 10);
            server_closes = answer.find("Connection: close") < head_end;
        }
    }
    return answer.compare(0, 12, "HTTP/1.1 200") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: floor_client HOST PORT CID COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[4]);
    if (count <= 0) {
        std::fprintf(stderr, "floor_client: COUNT must be a positive number\n");
        return 2;
    }
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
    const std::string body = wire_sample::request_for(argv[3]).dump();
    const std::string request =
        std::string("POST /query HTTP/1.1\r\nHost: ") + argv[1] + ":" + argv[2] +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    std::vector<char> buffer(64 * 1024);
    std::vector<double> times(static_cast<size_t>(count));
    SOCKET s = INVALID_SOCKET;
    const double started = now_ms();
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ms();
        if (s == INVALID_SOCKET) s = connect_to(argv[1], argv[2]);
        bool server_closes = false;
        if (s == INVALID_SOCKET || !query(s, request, buffer, server_closes)) {
            std::fprintf(stderr, "query %d failed\n", i + 1);
            return 1;
        }
        if (server_closes) {
            closesocket(s);
            s = INVALID_SOCKET;
        }
        times[static_cast<size_t>(i)] = now_ms() - t0;
    }
    const double total = now_ms() - started;
    if (s != INVALID_SOCKET) closesocket(s);
    std::sort(times.begin(), times.end());
    auto at = [&](double p) { return times[std::max(0, static_cast<int>(std::ceil(p * count)) - 1)]; };
    std::printf("%d %.3f %.3f %.3f\n", count, total, at(0.50), at(0.99));
    WSACleanup();
    return 0;
}
