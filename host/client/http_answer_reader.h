// Reads one HTTP/1.1 answer from a connection: the status, the body (by its length, in chunks, or
// up to the end of the connection) and whether the connection may carry the next request.
#pragma once
#include <windows.h>
#include <string>

// Where an answer's bytes come from.
class answer_source {
public:
    // Appends what arrives next (at least one byte) and returns S_OK; S_FALSE when the connection
    // has ended; a failure code otherwise.
    virtual HRESULT receive(std::string& into) = 0;

protected:
    ~answer_source() = default;
};

struct http_answer {
    DWORD status = 0;  // 0 until the status line has been read
    bool keep_connection = false;
    bool anything_received = false;  // any byte of the answer arrived
    std::string body;
};

// S_OK with the whole answer read. Otherwise a failure, with what was read so far in answer:
// ERROR_WINHTTP_INVALID_SERVER_RESPONSE for an answer that is not HTTP, ERROR_WINHTTP_CONNECTION_ERROR
// when the connection ended early, ERROR_MESSAGE_EXCEEDS_MAX_SIZE for a body over max_body, or
// the source's own failure. unread holds bytes received before and is left with those past the
// answer.
HRESULT read_http_answer(answer_source& source, std::string& unread, size_t max_body, http_answer& answer);
