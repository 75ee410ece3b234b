// The least a Windows program does to ask queryd over HTTP/1.1: plain Winsock, one kept-alive
// connection with Nagle's algorithm off, each request in one send, each answer received into one
// large buffer. It expects queryd's answers (a Content-Length on each) and opens a new connection
// when the server closes one. Shared by bench/query's two floor programs; one thread uses it at a
// time.
#pragma once
#include <winsock2.h>
#include <string>
#include <vector>
#include "com/unique_socket.h"

class kept_connection {
public:
    kept_connection(std::string host, std::string port);

    // The POST /query request that carries body.
    std::string request_for(const std::string& body) const;

    // Sends request and receives the whole answer; false when the connection failed or the answer
    // was not 200. body is the answer's body.
    bool exchange(const std::string& request, std::string& body);

private:
    bool connect_to_server();

    const std::string host_;
    const std::string port_;
    com::unique_socket socket_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};
