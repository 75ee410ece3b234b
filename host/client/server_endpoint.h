// Where a queue client sends its queries, and how long it waits for an answer.
#pragma once
#include <windows.h>
#include <string>
#include <winhttp.h>

struct server_endpoint {
    std::wstring host;
    INTERNET_PORT port = 0;
};

// The server of Init(host, port), unless ZQ_QUERY_SERVER=host:port (or just host, keeping the
// port) names another. E_INVALIDARG when either is not a usable address.
HRESULT resolve_server_endpoint(const wchar_t* host, LONG port, server_endpoint& out);

// ZQ_QUERY_TIMEOUT_MS when it holds a positive number of milliseconds, otherwise ten seconds.
DWORD query_timeout_ms();
