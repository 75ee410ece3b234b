/*
 * Turns one request body into a complete HTTP reply: check the request, look up its CID, encode
 * the answer. An unknown CID is still a 200 reply with its own result code.
 */
#include "queryd/query_handler.h"

#include "common/hex.h"
#include "queryd/wire_answer.h"
#include "queryd/wire_request.h"

http_reply answer_query(catalogue& cat, const std::string& request_body) {
    request_check check = check_request(request_body);
    if (!check.ok) return {400, "text/plain", check.reason + "\n"};

    query_answer answer;
    answer.sequence_num = check.request.sequence_num;
    answer.client_version = check.request.client_version;
    // The CID goes back as the client spelled it; only the lookup uses upper case, the form the
    // catalogue holds.
    answer.cid = check.request.cid;

    catalogue::entry row;
    std::string error;
    switch (cat.find(upper_cased(check.request.cid), row, error)) {
        case catalogue::lookup_status::found:
            answer.result = answer_known;
            answer.file_size = row.size;
            answer.gcid = row.gcid;
            break;
        case catalogue::lookup_status::not_found: answer.result = answer_unknown; break;
        case catalogue::lookup_status::failed:
            // Not knowing whether the file is known is no answer at all.
            return {500, "text/plain", "catalogue lookup failed: " + error + "\n"};
    }
    return {200, "application/json", encode_answer(answer)};
}
