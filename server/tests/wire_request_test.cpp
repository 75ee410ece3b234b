// The request check on its own, for what the text reader must read as a JSON document does:
// escapes, duplicate keys (the last wins), key order, values it skips, where the text ends.
#include "queryd/wire_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// The cases below edit this text by exact search, so spelling and order matter. For example, the
// first "value":1} must stay the one in by_what, although query_times_sn holds the same text later
// on.
const std::string request =
    R"({"mode":0,"flags":1,"fields":[{"name":"protocol_version","type":"u32","flags":0,"value":53},)"
    R"({"name":"sequence_num","type":"u32","flags":0,"value":7},{"name":"body","type":"record","flags":0,"fields":[)"
    R"({"name":"client_version","type":"u32","flags":0,"value":328386},{"name":"need_compress","type":"u16","flags":0,"value":0},)"
    R"({"name":"cmd_name","type":"u16","flags":0,"value":2001},{"name":"by_what","type":"u8","flags":0,"value":1},)"
    R"({"name":"url","type":"string","flags":0,"value":""},)"
    R"({"name":"cid","type":"string","flags":2,"value":"A557B0595A1ABC7A65A1068BBA4E1C7C242BD675"},)"
    R"({"name":"file_size","type":"u64","flags":0,"value":0},{"name":"origin_url","type":"string","flags":0,"value":""},)"
    R"({"name":"max_server_res","type":"u32","flags":0,"value":100},{"name":"bonus_res_num","type":"u8","flags":0,"value":0},)"
    R"({"name":"peer_id","type":"wstring","flags":0,"value":"49C88649DAACAFFC"},)"
    R"({"name":"peer_report_ip","type":"u32","flags":0,"value":0},{"name":"peer_capability_flag","type":"u8","flags":0,"value":107},)"
    R"({"name":"query_times_sn","type":"u32","flags":0,"value":1},{"name":"cid_query_type","type":"u8","flags":0,"value":0},)"
    R"({"name":"refer_url","type":"string","flags":0,"value":""}]}]})";

// The request with its first `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
    // Works on a copy and changes just the first match. If from is not found, the test is marked
    // as failed and the unchanged text is returned, so the remaining cases still run.
    std::string text = request;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string with_last_body_field(const std::string& extra) {
    // The last four characters, ]}]}, close the body's list, the body, the record's list and the
    // record. They are cut off, the extra entry is added, and they are put back. The body has 16
    // fields, so the extra one is number 17, the position named in the refusal of a field without
    // a name.
    return request.substr(0, request.size() - 4) + "," + extra + "]}]}";
}

// Must match the url entry in request character for character, because edited() looks it up there.
const std::string url_field = R"({"name":"url","type":"string","flags":0,"value":""})";

// The body with url moved to its start.
std::string url_first() {
    // The comma after url is removed with it and put back with it before client_version, so the
    // list stays valid JSON and the order is the one thing that changes.
    std::string text = edited(url_field + ",", "");
    return text.insert(text.find(R"({"name":"client_version")"), url_field + ",");
}

TEST(RequestCheck, ReadsTheTextAsAJsonDocument) {
    std::string accents;
    // Forty two-byte characters, each shown as a six-character escape in the message. The expected
    // text stops after 60 characters: the opening quote, nine whole escapes (54) and five
    // characters of the tenth. The cut therefore counts escaped characters and may fall inside an
    // escape.
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
    // Each row is one edit of the request and the exact reason it must give. The two rows with a
    // repeated "value" are mirror images: 0 then 1 leaves by_what at 1 and passes, 1 then 0 leaves
    // 0 and is refused. Some limits are met just past the edge: 4294967296 is 2^32, the first
    // number that does not fit in 32 bits. A name that is no string is shown as parsed and not as
    // written, so 1e5 appears as 100000.0.
    const struct {
        const char* what;
        // A std::string and not a char pointer, so that a text can go on after a NUL byte.
        std::string text;
        const char* reason;  // empty: accepted
    } cases[] = {
        {"as sent", request, ""},
        {"a byte order mark before it", "\xEF\xBB\xBF" + request, ""},
        {"white space around it", " \r\n\t" + request + " \r\n\t", ""},
        {"a NUL byte after it, then anything", request + std::string("\0 x", 3), ""},
        {"an escaped name", edited(R"("name":"cid")", R"("name":"\u0063id")"), ""},
        {"an escaped value", edited(R"("value":"A557)", R"("value":"\u0041557)"), ""},
        {"a surrogate pair in a value", edited(R"("value":"49C8)", R"("value":"\ud83d\ude00 49C8)"), ""},
        {"keys in another order", edited(url_field, R"({"value":"","flags":0,"type":"string","name":"url"})"),
         ""},
        {"keys it does not read",
         edited(R"("name":"url",)", R"("name":"url","note":[[{"x":null}],true,false,-0,1.5e3],)"), ""},
        {"a key given twice: the last counts", edited(R"("value":1})", R"("value":0,"value":1})"), ""},
        {"a key given twice: the last refuses", edited(R"("value":1})", R"("value":1,"value":0})"),
         "body.by_what is 0, only lookups by CID (1) are answered"},
        {"fields given twice", edited(R"("flags":1,"fields":[)", R"("flags":1,"fields":7,"fields":[)"), ""},
        {"a name with a NUL", edited(R"("name":"url")", R"("name":"url\u0000")"),
         R"(body: field "url" is missing (found "url\u0000" at position 5))"},
        {"a long name shown in part", edited(R"("name":"url")", "\"name\":\"" + accents + "\\t\""),
         R"(body: field "url" is missing (found "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e... at position 5))"},
        {"an unexpected field named by a record",
         with_last_body_field(R"({"name":{"a":[1,2.50,"\u00e9\n"],"a":1e5},"type":"u8"})"),
         R"(body: unexpected field {"a":100000.0})"},
        {"an unexpected field named by a list",
         request.substr(0, request.size() - 2) + R"(,{"name":[true,null,-12]}]})",
         "the record: unexpected field [true,null,-12]"},
        {"an unexpected field without a name", with_last_body_field(R"({"type":"u8"})"),
         "body: unexpected field 17"},
        {"an unexpected field that is no object", with_last_body_field("17"), "body: unexpected field 17"},
        {"an unexpected field with an escaped name", with_last_body_field(R"({"name":"x\/y"})"),
         R"(body: unexpected field "x/y")"},
        {"a field listed early", url_first(),
         R"(body: field "client_version" is out of order (found "url" at position 1))"},
        {"mode -0", edited(R"("mode":0)", R"("mode":-0)"),
         R"(the record's "mode" is not an unsigned integer)"},
        {"mode 1.0", edited(R"("mode":0)", R"("mode":1.0)"),
         R"(the record's "mode" is not an unsigned integer)"},
        {"a type that is a number", edited(R"("name":"url","type":"string")", R"("name":"url","type":5)"),
         R"(body.url: "type" is not a string)"},
        {"flags past 32 bits",
         edited(R"("name":"url","type":"string","flags":0)",
                R"("name":"url","type":"string","flags":4294967296)"),
         R"(body.url: "flags" is missing or not a 32-bit unsigned number)"},
        {"an integer past 64 bits", edited(R"("value":53)", R"("value":184467440737095516160)"),
         R"(protocol_version: "value" is missing or not an unsigned integer)"},
        {"a number past any double", edited(R"("mode":0)", R"("mode":1e999)"), "the body is not JSON"},
        {"a lone surrogate", edited(R"("value":"49C8)", R"("value":"\ud800 49C8)"), "the body is not JSON"},
        {"something after it", request + " x", "the body is not JSON"},
        {"half a byte order mark", "\xEF\xBB" + request, "the body is not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const request_check check = check_request(c.text);
        EXPECT_EQ(check.reason, c.reason);
        // A row without a reason must be accepted and a row with one refused, so ok and reason can
        // never disagree.
        EXPECT_EQ(check.ok, *c.reason == '\0');
        if (check.ok) {
            EXPECT_EQ(check.request.sequence_num, 7u);
            EXPECT_EQ(check.request.client_version, 328386u);
            EXPECT_EQ(check.request.cid, "A557B0595A1ABC7A65A1068BBA4E1C7C242BD675");
        }
    }
}

// Whether a text is JSON at all is what the JSON library says, for texts at the edges of the
// grammar: numbers, literals, escapes, UTF-8, nesting, the end.
TEST(RequestCheck, TextsThatAreNotJsonAreTheOnesTheJsonLibraryRefuses) {
    // 5000 lists inside one another, to show that depth alone does not change the answer. The list
    // of texts also has it without its first bracket, which leaves one closing bracket too many.
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    // Texts with a NUL byte are built with an explicit length, as a bare literal would end at the
    // NUL. Several entries come in pairs around a limit: 18446744073709551615 is the largest
    // 64-bit unsigned integer and the next entry is one more, while 1.5e308 fits in a double and
    // 2e308 does not. The byte sequences include overlong forms, an encoded surrogate and a code
    // point past U+10FFFF.
    const std::string texts[] = {
        "",
        " ",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF{}",
        "{}",
        "[]",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:1}",
        "01",
        "-",
        "-0",
        "1.",
        ".5",
        "1e",
        "1e+",
        "1E-2",
        "+1",
        "1.5e308",
        "2e308",
        "-2e308",
        "1e-400",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        std::string(400, '9'),
        "true",
        "tru",
        "truex",
        "nul",
        "null ",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\uD800\\u0041\"",
        "\"\\uDC00\"",
        "\"\\uD83D\\uDE00\"",
        "\"\\u0000\"",
        "\"\t\"",
        "\"\x7F\"",
        "\"\xC0\x80\"",
        "\"\xC2\x80\"",
        "\"\xE0\x9F\xBF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF0\x9F\x98\x80\"",
        "\"\xF8\"",
        "\"abc",
        std::string("1\0", 2),
        std::string("\0", 1),
        std::string("[\0]", 3),
        "[1]]",
        "{\"a\":{\"b\":[{}]}}",
        deep,
        deep.substr(1),
    };
    for (const std::string& text : texts) {
        // Shows 40 bytes at most, so the nested lists do not flood a failure message;
        // PrintToString makes control bytes visible.
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        const bool json = nlohmann::json::accept(text.begin(), text.end());
        // The check works in both directions. A text the library refuses must get exactly this
        // reason, and a text that is JSON but no request, such as {} or true, must not get it.
        EXPECT_EQ(check_request(text).reason == "the body is not JSON", !json);
    }
    // The reader is kept between requests: a huge text does not spoil the next one.
    EXPECT_TRUE(check_request(request).ok);
}

}  // namespace
