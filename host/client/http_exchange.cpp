#include "http_exchange.h"
#include "winhttp_handle.h"

namespace {

HRESULT last_error() {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

http_outcome exchange_query(HINTERNET connection, const std::string& body, DWORD timeout_ms) {
    http_outcome out;
    if (body.size() > 0xffffffffu) { out.result = E_INVALIDARG; return out; }

    winhttp_handle request(WinHttpOpenRequest(connection, L"POST", L"/query", nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request) { out.result = last_error(); return out; }
    // The session's timeouts leave out the wait for the answer's headers (90 s by default).
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout_ms, sizeof timeout_ms)) {
        out.result = last_error();
        return out;
    }

    // One connection per query. WinHTTP writes the headers and the body separately, and on a
    // kept-alive connection the body then waits for the server's delayed acknowledgement of the
    // headers (about 40 ms a query); a fresh connection is acknowledged at once.
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive, sizeof no_keep_alive);
    static const wchar_t headers[] = L"Content-Type: application/json\r\n";
    const DWORD length = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1L),
                            const_cast<char*>(body.data()), length, length, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        out.result = last_error();
        return out;
    }

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        out.result = last_error();
        return out;
    }

    // The body is read whatever the status, so the connection can serve the next query.
    std::string answer;
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), chunk, sizeof chunk, &got)) {
            out.result = status == 200 ? last_error() : http_status_failure(status);
            return out;
        }
        if (got == 0) break;
        if (answer.size() + got > max_answer_bytes) {
            out.result = status == 200 ? HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE) : http_status_failure(status);
            return out;
        }
        answer.append(chunk, got);
    }
    if (status != 200) {
        out.result = http_status_failure(status);
        return out;
    }
    out.result = S_OK;
    out.body = std::move(answer);
    return out;
}
