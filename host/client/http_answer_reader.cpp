/*
 * Parses one HTTP/1.x answer out of a byte stream that may arrive in pieces of any size.
 * read_http_answer takes the head, then reads the body in one of four ways: none, chunked,
 * counted, or up to the end of the connection. The reader works directly on the caller's unread
 * buffer: fill appends to it and take cuts from its front, so whatever follows a chunked or
 * counted answer stays there. On failure the status is already in answer if the status line was
 * read.
 */
#include "http_answer_reader.h"
#include <winhttp.h>
#include <cctype>

namespace {

constexpr size_t max_head_bytes = 64 * 1024;

const HRESULT invalid_answer = HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
const HRESULT ended_early = HRESULT_FROM_WIN32(ERROR_WINHTTP_CONNECTION_ERROR);
const HRESULT too_large = HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether a comma-separated header value holds the token (case does not matter).
bool has_token(const std::string& value, const char* token) {
    size_t at = 0;
    const std::string v = lower(value);
    // A trailing comma leaves at equal to the size, which is still a valid start for one last,
    // empty piece.
    while (at <= v.size()) {
        size_t comma = v.find(',', at);
        if (comma == std::string::npos) comma = v.size();
        if (trimmed(v.substr(at, comma - at)) == token) return true;
        at = comma + 1;
    }
    return false;
}

bool parse_decimal(const std::string& text, unsigned long long& out) {
    // Eighteen digits stay below 10^18, so the 64-bit result cannot overflow.
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

class reader {
public:
    reader(answer_source& source, std::string& unread, http_answer& answer)
        : source_(source), data_(unread), answer_(answer) {}

    // Receives until data_ holds at least n bytes.
    HRESULT fill(size_t n) {
        while (data_.size() < n) {
            HRESULT hr = source_.receive(data_);
            // S_FALSE counts as success, so FAILED would miss it and the loop would go on
            // receiving from an ended connection.
            if (hr == S_FALSE) return ended_early;
            if (FAILED(hr)) return hr;
            answer_.anything_received = true;
        }
        return S_OK;
    }

    // Receives until data_ holds a CR LF at or after from, within limit bytes; its position.
    HRESULT find_line_end(size_t from, size_t limit, size_t& at) {
        for (;;) {
            at = data_.find("\r\n", from);
            if (at != std::string::npos) return S_OK;
            if (data_.size() > limit) return invalid_answer;
            // Asking for one byte more than is there means at least one more receive, of whatever
            // size.
            HRESULT hr = fill(data_.size() + 1);
            if (FAILED(hr)) return hr;
        }
    }

    std::string take(size_t n) {
        std::string out = data_.substr(0, n);
        data_.erase(0, n);
        return out;
    }

    answer_source& source_;
    std::string& data_;
    http_answer& answer_;
};

}  // namespace

HRESULT read_http_answer(answer_source& source, std::string& unread, size_t max_body, http_answer& answer) {
    answer = http_answer{};
    // Leftover bytes count as received; query_connection::exchange sends a query again only while
    // this flag is false.
    answer.anything_received = !unread.empty();
    reader in(source, unread, answer);

    // The head; interim answers (100 Continue and the like) are passed over.
    std::string head;
    for (;;) {
        size_t end = std::string::npos;
        while ((end = unread.find("\r\n\r\n")) == std::string::npos) {
            // Tested before each receive, so a head may pass the limit by what the last receive
            // brought.
            if (unread.size() > max_head_bytes) return invalid_answer;
            HRESULT hr = in.fill(unread.size() + 1);
            if (FAILED(hr)) return hr;
        }
        head = in.take(end + 4);
        // The length test comes first because the others index up to 11. In "HTTP/1.1 200" the
        // minor version is at 7, the space at 8 and the status at 9 to 11.
        if (head.size() < 12 || head.compare(0, 7, "HTTP/1.") != 0 ||
            !std::isdigit(static_cast<unsigned char>(head[7])) || head[8] != ' ' ||
            !std::isdigit(static_cast<unsigned char>(head[9])) ||
            !std::isdigit(static_cast<unsigned char>(head[10])) ||
            !std::isdigit(static_cast<unsigned char>(head[11])))
            return invalid_answer;
        const DWORD status =
            static_cast<DWORD>((head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0'));
        if (status < 100) return invalid_answer;
        answer.status = status;
        // After 101 the connection leaves HTTP and no final answer would follow, so it ends the
        // loop too.
        if (status >= 200 || status == 101) break;
    }

    bool keep = head[7] != '0';  // HTTP/1.1 keeps the connection unless it says otherwise
    bool chunked = false, has_length = false;
    unsigned long long length = 0;
    size_t at = head.find("\r\n") + 2;
    // head ends in CR LF CR LF. Stopping 2 short leaves out the empty line, so each pass finds the
    // end of its line.
    while (at < head.size() - 2) {
        const size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return invalid_answer;
        const std::string name = lower(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            unsigned long long n = 0;
            // A repeated Content-Length must give the same number, or the end of the body would be
            // undecided.
            if (!parse_decimal(value, n) || (has_length && n != length)) return invalid_answer;
            has_length = true;
            length = n;
        } else if (name == "transfer-encoding") {
            chunked = has_token(value, "chunked");
            if (!chunked) return invalid_answer;  // no other coding is asked for or understood
        } else if (name == "connection") {
            if (has_token(value, "close"))
                keep = false;
            else if (has_token(value, "keep-alive"))
                keep = true;
        }
    }

    // These answers have no body, though a 304 may state a length. Going by it would wait for
    // bytes that never come.
    if (answer.status == 204 || answer.status == 304) {
        answer.keep_connection = keep;
        return S_OK;
    }
    // Tested before the length, so Content-Length is ignored when both are present.
    if (chunked) {
        for (;;) {
            size_t line_end = 0;
            HRESULT hr = in.find_line_end(0, 1024, line_end);
            if (FAILED(hr)) return hr;
            std::string size_text = in.take(line_end + 2);
            // Cuts off a chunk extension or, without one, the CR LF: "1a;x" and "1a" both give
            // "1a", a chunk of 26 bytes.
            size_text = trimmed(size_text.substr(0, std::min(size_text.find(';'), size_text.size() - 2)));
            // Fifteen hex digits stay below 2^60, so neither size nor its sum with the body length
            // overflows.
            if (size_text.empty() || size_text.size() > 15) return invalid_answer;
            unsigned long long size = 0;
            for (char c : size_text) {
                if (!std::isxdigit(static_cast<unsigned char>(c))) return invalid_answer;
                size = size * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                             ? c - '0'
                                                             : (std::tolower(c) - 'a' + 10));
            }
            if (size == 0) break;
            if (answer.body.size() + size > max_body) return too_large;
            // The extra 2 bytes are the CR LF that closes the chunk's data.
            hr = in.fill(size + 2);
            if (FAILED(hr)) return hr;
            if (unread.compare(size, 2, "\r\n") != 0) return invalid_answer;
            answer.body += in.take(size);
            in.take(2);
        }
        // Trailer lines, up to the empty one.
        for (;;) {
            size_t line_end = 0;
            HRESULT hr = in.find_line_end(0, max_head_bytes, line_end);
            if (FAILED(hr)) return hr;
            // Trailers are dropped, but they must be taken out of unread or they would look like
            // bytes of another answer.
            in.take(line_end + 2);
            if (line_end == 0) break;
        }
    } else if (has_length) {
        if (length > max_body) return too_large;
        HRESULT hr = in.fill(static_cast<size_t>(length));
        if (FAILED(hr)) return hr;
        answer.body = in.take(static_cast<size_t>(length));
    } else {
        // No length: the body is all that comes until the server closes the connection.
        keep = false;
        for (;;) {
            if (unread.size() > max_body) return too_large;
            // The end of the connection is the normal end here, so receive is called directly;
            // fill would report it as a failure.
            HRESULT hr = source.receive(unread);
            if (hr == S_FALSE) break;
            if (FAILED(hr)) return hr;
        }
        answer.body.swap(unread);
        unread.clear();
    }
    answer.keep_connection = keep;
    return S_OK;
}
