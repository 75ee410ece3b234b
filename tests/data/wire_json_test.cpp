// The wire form of records: EncodeJson and DecodeJson of the real zq_data.dll.
#include <cstdint>
#include "data_library.h"

namespace data_test {
namespace {

using WireJson = library_suite<real_library>;

// One row of an expected record layout: the field's name, its type as the wire spells it, and the
// flags to switch on. The tables below serve twice, to build the template and, through spec_names,
// to check the order of names in the encoded text.
struct field_spec {
    const char* name;
    const char* type;
    uint32_t flags;
};

// Top level of the answer. The order of rows matters, since fields are encoded in the order they
// were created. The "record" type of body gets no value from set_zero; the field becomes a record
// when its own fields are asked for.
const field_spec answer_fields[] = {
    {"protocol_version", "u32", 0}, {"sequence_num", "u32", 0}, {"body", "record", 0}};
// Fields of body, again in creation order. The row "servers" only marks the place of the array
// among its neighbours; what an element holds is listed in answer_server.
const field_spec answer_body[] = {{"client_version", "u32", 0},
                                  {"need_compress", "u16", 0},
                                  {"cmd_name", "u16", 0},
                                  {"result", "u8", 0},
                                  {"file_size", "u64", 0},
                                  {"cid", "string", 2},
                                  {"origin_url_id", "u64", 0},
                                  {"servers", "array", 0},
                                  {"bonus_res_num", "u8", 0},
                                  {"gcid", "string", 2},
                                  {"gcid_part_size", "u32", 0},
                                  {"gcid_level", "u32", 0},
                                  {"use_policy", "u8", 0},
                                  {"bcid", "string", 2},
                                  {"tracker_ip", "u32", 0x2000000},
                                  {"tracker_port", "u32", 0},
                                  {"control_flag", "u32", 0},
                                  {"query_seed_svr_threshold", "u32", 0},
                                  {"pub_filesize_threshold", "u32", 0},
                                  {"origin_speed", "u32", 0},
                                  {"origin_fetch_hint", "u8", 0},
                                  {"origin_connect_time", "u32", 0},
                                  {"max_connection", "u8", 0},
                                  {"min_retry_interval", "u8", 0},
                                  {"link_rank", "u8", 0},
                                  {"dspider_ctrl_flag", "u8", 0},
                                  {"origin_quality", "u8", 0},
                                  {"file_suffix", "string", 0}};
// Fields of one element of the servers array. The flag 0x1000000 appears in the JSON of these
// tests as 16777216.
const field_spec answer_server[] = {{"url", "string", 0x1000000}, {"refer_url", "string", 0x1000000},
                                    {"url_speed", "u32", 0},      {"fetch_hint", "u8", 0},
                                    {"connect_time", "u32", 0},   {"gcid_type", "u8", 0},
                                    {"max_connection", "u8", 0},  {"min_retry_interval", "u8", 0},
                                    {"control_flag", "u32", 0},   {"url_quality", "u8", 0}};

// Gives a field its type by storing a zero or an empty string of that type. The types "record" and
// "array" match no line, so such a field is left as child made it. The parameter is a std::string
// so that == compares the text and not two pointers.
void set_zero(const zq_data_object& f, const std::string& type) {
    if (type == "u8") f.set_uint8(0);
    if (type == "u16") f.set_uint16(0);
    if (type == "u32") f.set_uint32(0);
    if (type == "u64") f.set_uint64(0);
    if (type == "string") f.set_string("");
}

// The answer template as the query schema builds it: fields through child, in table order, the
// servers element reached through "servers" and item_template for every one of its fields.
void build_answer_template(zq_data_object& answer) {
    // A failed ASSERT leaves only this helper, not the test that called it. It also needs a
    // function returning void, which is why the answer comes in by reference.
    ASSERT_TRUE(answer.create());
    answer.set_mode(0);
    answer.set_flag(1, true);
    for (const auto& entry : answer_fields) set_zero(answer.child(entry.name), entry.type);
    zq_data_object body = answer.child("body");
    for (const auto& entry : answer_body) {
        // An array has no zero value to set. Each pass asks for "servers" and its item_template
        // afresh, so the ten fields end up in one element only because the library returns the
        // same element record on every call.
        if (std::string(entry.name) == "servers") {
            for (const auto& server : answer_server) {
                zq_data_object f = body.child("servers").item_template().child(server.name);
                set_zero(f, server.type);
                if (server.flags) f.set_flag(server.flags, true);
            }
            continue;
        }
        zq_data_object f = body.child(entry.name);
        set_zero(f, entry.type);
        // Flags are set after the value, and rows with flags 0 make no call, so those fields keep
        // the flags they were created with.
        if (entry.flags) f.set_flag(entry.flags, true);
    }
}

// Taking the array by reference lets the compiler deduce its length, so a row added to a table
// needs no count changed here. The names come out in table order.
template <size_t N>
std::vector<std::string> spec_names(const field_spec (&specs)[N]) {
    std::vector<std::string> out;
    for (const auto& s : specs) out.push_back(s.name);
    return out;
}

// Builds a request through the wrapper and compares the whole encoded tree with a literal. Since
// fields is a JSON array, the comparison covers the order of creation as well as names, types,
// flags and values.
TEST_F(WireJson, RecordListsFieldsInCreationOrderWithTypesAndFlags) {
    zq_data_object request;
    ASSERT_TRUE(request.create());
    EXPECT_TRUE(request.set_mode(0));
    EXPECT_EQ(request.set_flag(1, true), S_OK);
    request.child("protocol_version").set_uint32(53);
    zq_data_object body = request.child("body");
    body.child("cmd_name").set_uint16(2001);
    body.child("by_what").set_uint8(1);
    body.child("url").set_string("");
    zq_data_object cid = body.child("cid");
    cid.set_string("0123456789ABCDEF0123456789ABCDEF01234567");
    cid.set_flag(2, true);
    // Flags add up bit by bit: 2 with 0x11 gives 0x13, and switching off 0x10 leaves 3, so bits
    // set by the earlier call survive both later ones.
    cid.set_flag(0x11, true);
    cid.set_flag(0x10, false);  // switched off again: 3 remains
    body.child("file_size").set_uint64(0);
    body.child("peer_id").set_wstring(L"peer-\u00e9");
    zq_data_object element = body.child("servers").item_template();
    zq_data_object url = element.child("url");
    url.set_string("");
    url.set_flag(0x1000000, true);
    // Asking for a field is enough to create it. With no setter called it is encoded with the type
    // "empty" and without a value member.
    request.child("never_set");

    json expected = json::parse(R"({"mode": 0, "flags": 1, "fields": [
        {"name": "protocol_version", "type": "u32", "flags": 0, "value": 53},
        {"name": "body", "type": "record", "flags": 0, "fields": [
            {"name": "cmd_name", "type": "u16", "flags": 0, "value": 2001},
            {"name": "by_what", "type": "u8", "flags": 0, "value": 1},
            {"name": "url", "type": "string", "flags": 0, "value": ""},
            {"name": "cid", "type": "string", "flags": 3, "value": "0123456789ABCDEF0123456789ABCDEF01234567"},
            {"name": "file_size", "type": "u64", "flags": 0, "value": 0},
            {"name": "peer_id", "type": "wstring", "flags": 0, "value": "peer-\u00e9"},
            {"name": "servers", "type": "array", "flags": 0,
             "element": {"fields": [{"name": "url", "type": "string", "flags": 16777216, "value": ""}]},
             "items": []}]},
        {"name": "never_set", "type": "empty", "flags": 0}]})");
    EXPECT_EQ(encoded(request), expected);
}

// Decoding merges an answer into an existing tree: fields are matched by name, those the answer
// lacks stay, unknown ones go to the end, and array items are replaced as a whole. The reply lists
// its fields in another order than the template, so the order checked below can only come from the
// template.
TEST_F(WireJson, AnswerFillsTheTemplate) {
    zq_data_object answer;
    build_answer_template(answer);
    zq_data_object gcid = answer.child("body").child("gcid");  // held across the decode

    const std::string reply = R"({"mode": 0, "flags": 1, "fields": [
        {"name": "protocol_version", "type": "u32", "flags": 0, "value": 53},
        {"name": "body", "type": "record", "flags": 0, "fields": [
            {"name": "result", "type": "u8", "flags": 0, "value": 1},
            {"name": "file_size", "type": "u64", "flags": 0, "value": 18446744073709551615},
            {"name": "server_note", "type": "string", "flags": 0, "value": "appended"},
            {"name": "gcid", "type": "string", "flags": 2, "value": "00112233445566778899AABBCCDDEEFF00112233"},
            {"name": "use_policy", "type": "string", "flags": 0, "value": "typed by the answer"},
            {"name": "servers", "type": "array", "flags": 0, "element": {"fields": []}, "items": [
                {"fields": [{"name": "url", "type": "string", "flags": 16777216, "value": "http://a/"}]},
                {"fields": [{"name": "url", "type": "string", "flags": 16777216, "value": "http://b/"}]}]}]}]})";
    ASSERT_EQ(decode(answer, reply), S_OK);

    // The handle was taken before the decode, so it sees the new text only if decoding fills the
    // existing node. Had the node been replaced, gcid would still show the empty string of the
    // template.
    EXPECT_EQ(gcid.get_string(), "00112233445566778899AABBCCDDEEFF00112233");
    EXPECT_EQ(answer.child("body").child("gcid").get_string(), gcid.get_string());

    json root = encoded(answer);
    EXPECT_EQ(root["mode"], 0);
    EXPECT_EQ(root["flags"], 1);
    EXPECT_EQ(names(root["fields"]), spec_names(answer_fields));
    json body = field(root["fields"], "body")["fields"];
    std::vector<std::string> order = spec_names(answer_body);
    // server_note stands third in the reply's body but is unknown to the template, so it is
    // expected after all of the template's fields.
    order.push_back("server_note");
    EXPECT_EQ(names(body), order);
    EXPECT_EQ(field(body, "result")["value"], 1);
    EXPECT_EQ(field(body, "file_size")["value"], UINT64_MAX);
    // The template made use_policy a u8; the type sent with the answer wins over it.
    EXPECT_EQ(field(body, "use_policy")["type"], "string");
    EXPECT_EQ(field(body, "gcid_level"),
              json::parse(R"({"name": "gcid_level", "type": "u32", "flags": 0, "value": 0})"))
        << "a field the answer lacks keeps its value";
    EXPECT_EQ(field(body, "tracker_ip")["flags"], 0x2000000);
    json servers = field(body, "servers");
    EXPECT_EQ(names(servers["element"]["fields"]), spec_names(answer_server))
        << "the element stays the template's";
    // This has to stop the test when the count is wrong, because the next line indexes item 1.
    ASSERT_EQ(servers["items"].size(), 2u);
    EXPECT_EQ(field(servers["items"][1]["fields"], "url")["value"], "http://b/");

    // A later answer with neither mode nor flags and a single empty item. The two earlier items
    // must be gone, not merged with the new one, while gcid, which this text does not mention,
    // keeps what the first reply gave it.
    const std::string second = R"({"fields": [{"name": "body", "type": "record", "fields": [
        {"name": "servers", "type": "array", "element": {"fields": []},
         "items": [{"fields": []}]}]}]})";
    ASSERT_EQ(decode(answer, second), S_OK);
    body = field(encoded(answer)["fields"], "body")["fields"];
    EXPECT_EQ(field(body, "servers")["items"], json::parse(R"([{"fields": []}])")) << "items are replaced";
    EXPECT_EQ(field(body, "gcid")["value"], "00112233445566778899AABBCCDDEEFF00112233");
}

// Decoding must be all or nothing: each bad text is refused with E_INVALIDARG and the record
// encodes exactly as before. One record serves for all cases, so damage done by one of them would
// also show in those after it.
TEST_F(WireJson, MalformedTextLeavesTheNodeUnchanged) {
    // Puts a valid field in front of the bad one. A decoder that stored fields while still reading
    // would already have changed "kept" from 1 to 9 by the time it met the error, and the
    // comparison of texts would catch it.
    auto wrap = [](const std::string& field_text) {
        return R"({"mode": 0, "flags": 1, "fields": [{"name": "kept", "type": "u32", "value": 9}, )" +
               field_text + "]}";
    };
    std::string deep = R"({"name": "d", "type": "empty"})";
    // Wraps the innermost field in 70 records, beyond the 64 levels that
    // ValuesTheWireCannotCarryFailTheEncoding shows to be readable. Only the depth is at fault
    // here, since every level is well formed.
    for (int i = 0; i < 70; ++i) deep = R"({"name": "d", "type": "record", "fields": [)" + deep + "]}";
    // The number cases sit one past the limit: 256 for a mode or u8, 65536 for a u16, 4294967296
    // for flags or a u32. The text with \xC3\x28 is no raw literal because the bytes themselves
    // must reach the decoder: C3 announces a continuation byte and 28 is none.
    const std::string cases[] = {
        "",
        "{",
        "null",
        "[]",
        "\"fields\"",
        R"({"mode": 0, "flags": 1})",
        R"({"fields": {}})",
        R"({"fields": []} trailing)",
        R"({"mode": 256, "fields": []})",
        R"({"flags": -1, "fields": []})",
        R"({"flags": 4294967296, "fields": []})",
        R"({"mode": "0", "fields": []})",
        wrap("7"),
        wrap(R"({"type": "u8", "value": 1})"),
        wrap(R"({"name": 5, "type": "u8", "value": 1})"),
        wrap(R"({"name": "x", "value": 1})"),
        wrap(R"({"name": "x", "type": "i32", "value": 1})"),
        wrap(R"({"name": "x", "type": "u8", "value": 256})"),
        wrap(R"({"name": "x", "type": "u16", "value": 65536})"),
        wrap(R"({"name": "x", "type": "u32", "value": 4294967296})"),
        wrap(R"({"name": "x", "type": "u64", "value": 18446744073709551616})"),
        wrap(R"({"name": "x", "type": "u32", "value": -1})"),
        wrap(R"({"name": "x", "type": "u32", "value": 1.5})"),
        wrap(R"({"name": "x", "type": "u32", "value": "1"})"),
        wrap(R"({"name": "x", "type": "u32"})"),
        wrap(R"({"name": "x", "type": "u32", "flags": -2, "value": 1})"),
        wrap(R"({"name": "x", "type": "string", "value": 1})"),
        wrap(R"({"name": "x", "type": "wstring"})"),
        wrap("{\"name\": \"x\", \"type\": \"string\", \"value\": \"\xC3\x28\"}"),
        wrap(R"({"name": "x", "type": "wstring", "value": "\ud800"})"),
        wrap(R"({"name": "x", "type": "record"})"),
        wrap(R"({"name": "x", "type": "record", "fields": [1]})"),
        wrap(R"({"name": "x", "type": "array", "element": {"fields": []}})"),
        wrap(R"({"name": "x", "type": "array", "items": []})"),
        wrap(R"({"name": "x", "type": "array", "element": {"fields": []}, "items": [[]]})"),
        wrap(deep),
    };
    zq_data_object record;
    ASSERT_TRUE(record.create());
    record.set_flag(4, true);
    record.child("kept").set_uint32(1);
    record.child("s").set_string("before");
    // The snapshot holds the flags, the number and the string, so a change to any of them makes
    // the texts differ.
    const std::string before = encoded_text(record);
    for (const auto& text : cases) {
        EXPECT_EQ(decode(record, text), E_INVALIDARG) << text;
        EXPECT_EQ(encoded_text(record), before) << text;
    }
    // A null text has an error code of its own. The call goes to the interface directly, since the
    // helper takes a string and could not pass a null pointer.
    EXPECT_EQ(record.get()->DecodeJson(nullptr, 0), E_POINTER);

    const std::string prefix = R"({"fields": []})";
    // The length passed is 14, the size of the prefix, although the buffer goes on with "not
    // read". Reading past the length would meet trailing text, which the cases above show to be an
    // error.
    const std::string padded = prefix + "not read";
    EXPECT_EQ(record.get()->DecodeJson(padded.data(), static_cast<ULONG>(prefix.size())), S_OK)
        << "only length bytes are read";
}

// Decodes into an empty record and expects the same JSON back. The values are chosen at the edges:
// the largest number of each width, all 32 flag bits, a NUL inside a string, a character that
// needs a surrogate pair, an empty name, an empty record and an item without fields.
TEST_F(WireJson, DecodedRecordEncodesTheSameText) {
    const json text = json::parse(R"({"mode": 3, "flags": 33554433, "fields": [
        {"name": "a", "type": "u8", "flags": 0, "value": 255},
        {"name": "b", "type": "u16", "flags": 1, "value": 65535},
        {"name": "c", "type": "u32", "flags": 4294967295, "value": 4294967295},
        {"name": "d", "type": "u64", "flags": 0, "value": 18446744073709551615},
        {"name": "e", "type": "string", "flags": 2, "value": "nul\u0000inside \u00e9"},
        {"name": "f", "type": "wstring", "flags": 0, "value": "\u4e2d\u6587 \ud83d\ude00"},
        {"name": "", "type": "empty", "flags": 0},
        {"name": "r", "type": "record", "flags": 0, "fields": [
            {"name": "a", "type": "u32", "flags": 0, "value": 1},
            {"name": "inner", "type": "record", "flags": 0, "fields": []}]},
        {"name": "list", "type": "array", "flags": 16777216,
         "element": {"fields": [{"name": "url", "type": "string", "flags": 0, "value": ""}]},
         "items": [{"fields": [{"name": "url", "type": "string", "flags": 0, "value": "x"}]},
                   {"fields": []}]}]})");
    zq_data_object record;
    ASSERT_TRUE(record.create());
    ASSERT_EQ(decode(record, text.dump()), S_OK);
    EXPECT_EQ(encoded(record), text);
    // The length 13 is needed because a plain literal would end at the NUL: 3 bytes of "nul", the
    // NUL, 7 of "inside " and 2 for the accented letter.
    EXPECT_EQ(record.child("e").get_string(), std::string("nul\0inside \xc3\xa9", 13));

    zq_data_object copy;
    ASSERT_TRUE(copy.create());
    // The second trip starts from the library's own text and not from the JSON library's dump, so
    // it shows that the decoder reads what the encoder writes.
    ASSERT_EQ(decode(copy, encoded_text(record)), S_OK);
    EXPECT_EQ(encoded(copy), text);
}

TEST_F(WireJson, TextIsReadAsAJsonDocumentIs) {
    // Each text gives the record {"a": u8 1}: escapes, a byte order mark, the last of a key given
    // twice, keys in any order, members never read, and a NUL byte ending the text.
    const std::string one = R"({"name": "a", "type": "u8", "value": 1})";
    // The cases with a key given twice carry an invalid first version, a bare 7 as a field and 300
    // for a u8, and still succeed because only the last one counts. In the final case the length
    // 12 keeps the NUL and the words after it in the string, so the decoder really is handed bytes
    // behind the end.
    const std::string cases[] = {
        R"({"fields": [)" + one + "]}",
        "\xEF\xBB\xBF{\"fields\": [" + one + "]}",
        R"({"f\u0069elds": [{"n\u0061me": "\u0061", "type": "\u0075\u0038", "value": 1}]})",
        R"({"fields": [7], "fields": [)" + one + "]}",
        R"({"fields": [{"name": "a", "type": "u8", "value": 300, "value": 1}]})",
        R"({"fields": [{"value": 1, "flags": 0, "type": "u8", "name": "a", "note": [[{"x": null}], -0, 1.5e3]}]})",
        R"({"fields": [)" + one + std::string("]}\0 not read", 12),
    };
    for (const auto& text : cases) {
        zq_data_object record;
        ASSERT_TRUE(record.create());
        ASSERT_EQ(decode(record, text), S_OK) << text;
        // Compares the text itself, not parsed JSON, so the order of members and the absence of
        // blanks are part of what is checked.
        EXPECT_EQ(encoded_text(record),
                  R"({"mode":0,"flags":0,"fields":[{"name":"a","type":"u8","flags":0,"value":1}]})")
            << text;
    }

    // Written as the JSON library writes it: only quotes, backslashes and control characters
    // escaped, UTF-8 as it is.
    zq_data_object record;
    ASSERT_TRUE(record.create());
    record.child("q\"b\\n\n/\x01\x7f\xc3\xa9\x1f").set_string(std::string("\0\b\f\r\t", 5));
    EXPECT_EQ(encoded_text(record),
              "{\"mode\":0,\"flags\":0,\"fields\":[{\"name\":\"q\\\"b\\\\n\\n/\\u0001\x7f\xc3\xa9\\u001f\","
              "\"type\":\"string\",\"flags\":0,\"value\":\"\\u0000\\b\\f\\r\\t\"}]}");
}

// The setters accept content that has no wire form, and the error comes only when the record is
// encoded. Each case adds one such field next to a good one and expects E_INVALIDARG for the whole
// record.
TEST_F(WireJson, ValuesTheWireCannotCarryFailTheEncoding) {
    VARIANT signed_value;
    VariantInit(&signed_value);
    signed_value.vt = VT_I4;
    signed_value.lVal = -1;
    // The builders are plain function pointers, to which a lambda converts only if it captures
    // nothing. That is why the signed VARIANT is handed over as an argument.
    const struct {
        const char* what;
        void (*build)(const zq_data_object& record, const VARIANT& other);
    } cases[] = {
        {"bytes that are not UTF-8", [](auto& r, auto&) { r.child("s").set_string("\xff"); }},
        {"a lone surrogate", [](auto& r, auto&) { r.child("w").set_wstring(L"a\xD800"); }},
        {"a name that is not UTF-8", [](auto& r, auto&) { r.child("\xC3\x28"); }},
        {"a VARIANT type of no wire type", [](auto& r, auto& v) { r.child("i").get()->PutValue(v); }},
        {"deep inside",
         [](auto& r, auto&) {
             r.child("body").child("servers").item_template().child("s").set_string("\xfe");
         }},
    };
    for (const auto& c : cases) {
        zq_data_object record;
        ASSERT_TRUE(record.create());
        record.child("fine").set_uint32(1);
        c.build(record, signed_value);
        // Starts as a non-null value that is never dereferenced, so the check for nullptr proves
        // that the failing call itself cleared the pointer.
        char* json_text = reinterpret_cast<char*>(1);
        EXPECT_EQ(record.get()->EncodeJson(&json_text), E_INVALIDARG) << c.what;
        EXPECT_EQ(json_text, nullptr) << c.what;
    }

    // Records nested as deep as decoding reads, and one level more.
    for (int levels : {64, 65}) {
        zq_data_object root;
        ASSERT_TRUE(root.create());
        zq_data_object inner = root.child("r");
        // root.child("r") is the first level, so the loop adds levels - 1 more: 63 for 64. Setting
        // "v" afterwards makes the innermost "r" a record; without it that field would remain of
        // type "empty".
        for (int i = 1; i < levels; ++i) inner = inner.child("r");
        inner.child("v").set_uint8(1);
        HRESULT hr = S_OK;
        std::string text = encoded_text(root, &hr);
        if (levels == 64) {
            EXPECT_EQ(hr, S_OK);
            // At the limit, encoding alone is not enough: the text must also be accepted by the
            // decoder, so that both sides agree on 64.
            zq_data_object copy;
            ASSERT_TRUE(copy.create());
            EXPECT_EQ(decode(copy, text), S_OK);
        } else {
            EXPECT_EQ(hr, E_INVALIDARG) << "deeper than any peer reads";
        }
    }

    zq_data_object record;
    ASSERT_TRUE(record.create());
    zq_data_object number = record.child("n");
    number.set_uint32(1);
    HRESULT hr = S_OK;
    // Encoding starts at any node, but that node has to be a record. A node holding a number gives
    // E_UNEXPECTED, distinct from the E_INVALIDARG for content that cannot be written.
    encoded_text(number, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED) << "a value is no record";
}

}  // namespace
}  // namespace data_test
