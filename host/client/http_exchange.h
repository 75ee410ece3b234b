// Queries over HTTP/1.1 on one kept-alive connection: POST /query with the encoded request, the
// answer's body back.
#pragma once
#include <windows.h>
#include <winhttp.h>
#include <memory>
#include <string>
#include "server_endpoint.h"

// The failure code of an answer whose status is not 200.
constexpr HRESULT http_status_failure(DWORD status) { return static_cast<HRESULT>(0x80040000u + status); }

// Answers larger than this are refused rather than buffered.
constexpr size_t max_answer_bytes = 16u * 1024 * 1024;

struct http_outcome {
    HRESULT result = E_FAIL;  // S_OK for status 200 with the whole body read
    std::string body;
};

// A connection to the query server, opened on first use and kept open between queries, with
// Nagle's algorithm off so that a request never waits for the server's delayed acknowledgement.
// A request goes out in one send and the answer is read in as few receives as it arrives in:
// under Wine every socket call is a round trip to the platform's server, and those trips are
// most of what a query costs on loopback. One thread uses it at a time; each worker has its own.
class query_connection {
public:
    query_connection(const server_endpoint& endpoint, DWORD timeout_ms);
    query_connection(const query_connection&) = delete;
    query_connection& operator=(const query_connection&) = delete;
    ~query_connection();

    // Sends body and waits for the answer, each send, receive and connect within the timeout.
    // A server may close a kept connection between two queries; the query then goes once more,
    // on a new connection.
    http_outcome exchange(const std::string& body);

private:
    struct state;
    std::unique_ptr<state> state_;
};
