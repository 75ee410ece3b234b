// One query over HTTP: POST /query with the encoded request, the answer's body back.
#pragma once
#include <windows.h>
#include <winhttp.h>
#include <string>

// The failure code of an answer whose status is not 200.
constexpr HRESULT http_status_failure(DWORD status) { return static_cast<HRESULT>(0x80040000u + status); }

// Answers larger than this are refused rather than buffered.
constexpr size_t max_answer_bytes = 16u * 1024 * 1024;

struct http_outcome {
    HRESULT result = E_FAIL;  // S_OK for status 200 with the whole body read
    std::string body;
};

// Sends body on connection (a WinHTTP connect handle) and waits for the answer, each step
// within timeout_ms. Safe to call from several threads on the same connection.
http_outcome exchange_query(HINTERNET connection, const std::string& body, DWORD timeout_ms);
