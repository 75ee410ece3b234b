// queryd's answer to one POST /query body: the whole request check, then the answer or a 400.
#include <cstdint>
#include <memory>
#include <string>

#include "common/hex.h"
#include "fuzz_check.h"
#include "queryd/catalogue.h"
#include "queryd/query_handler.h"
#include "queryd/wire_request.h"
#include "wire_json.h"

namespace {

// A catalogue in memory that knows the files of the seed requests, so lookups also find rows.
catalogue& known_files() {
    static std::unique_ptr<catalogue> cat = [] {
        std::string error;
        std::unique_ptr<catalogue> c = catalogue::open(":memory:", catalogue::access::read_write, error);
        FUZZ_CHECK(c);
        const char* cids[] = {"A557B0595A1ABC7A65A1068BBA4E1C7C242BD675",
                              "0123456789ABCDEF0123456789ABCDEF01234567"};
        for (const char* cid : cids)
            FUZZ_CHECK(c->put({std::string("/files/") + cid, cid, "CCD3F66E77C2ECC9B202575D52CCEEE65C7E33BA",
                               100000, "sample.bin"},
                              error));
        return c;
    }();
    return *cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const http_reply reply = answer_query(known_files(), body);
    const request_check check = check_request(body);

    FUZZ_CHECK(reply.status == (check.ok ? 200 : 400));
    if (reply.status == 400) {
        // One line saying why, as the client shows it.
        FUZZ_CHECK(!check.reason.empty() && reply.body == check.reason + "\n");
        FUZZ_CHECK(check.reason.find_first_of("\r\n") == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(is_hex_text(check.request.cid, 40));
    // The answer is a record the client's data library reads.
    zq_data::decoded_root answer;
    FUZZ_CHECK(zq_data::decode_record(reply.body.data(), reply.body.size(), answer) == S_OK);
    zq_data::node* fields = answer.record.find("body");
    FUZZ_CHECK(fields && fields->find("cid") && fields->find("cid")->bytes == check.request.cid);
    return 0;
}
