// The request and the answer template as the add-in builds them, encoded by the real zq_data.dll
// and compared field by field (name, type, value, flags) with the message tables.
#include <gtest/gtest.h>
#include <cwctype>
#include <string>
#include <vector>
#include "query/message_schema.h"
#include "query/peer_identity.h"
#include "tests/data/data_library.h"

namespace {

using data_test::json;
using zq::sim_class::zq_data_object;
using zq::sim_class::zq_nodeident_library;

// One field of a message table. A record or an array gives its fields in `inner`; a wide string
// whose value comes from the machine (peer_id) has a null `value`.
struct schema_field {
    const char* name;
    const char* type;
    // Null for records and arrays too, whose content is compared through inner instead.
    json value;
    uint32_t flags = 0;
    std::vector<schema_field> inner = {};
};

// The expected request. by_url decides where text goes: true gives by_what 0, url = text and an
// empty cid; false gives by_what 1, cid = text and an empty url. The other fields do not depend on
// the arguments.
std::vector<schema_field> request_table(bool by_url, const std::string& text) {
    return {
        {"protocol_version", "u32", 53},
        {"sequence_num", "u32", 0},
        {"body",
         "record",
         nullptr,
         0,
         {
             {"client_version", "u32", 328386},
             {"need_compress", "u16", 0},
             {"cmd_name", "u16", 2001},
             {"by_what", "u8", by_url ? 0 : 1},
             {"url", "string", by_url ? text : ""},
             {"cid", "string", by_url ? "" : text, 2},
             {"file_size", "u64", 0},
             {"origin_url", "string", ""},
             {"max_server_res", "u32", 100},
             {"bonus_res_num", "u8", 0},
             {"peer_id", "wstring", nullptr},
             {"peer_report_ip", "u32", 0},
             {"peer_capability_flag", "u8", 107},
             {"query_times_sn", "u32", 1},
             {"cid_query_type", "u8", 0},
             {"refer_url", "string", ""},
         }},
    };
}

// The expected answer template: numbers are 0 and strings empty, so what the comparison pins down
// is names, order, types and flags. The inner list of servers describes the one element layout of
// the array, not an item in it.
const std::vector<schema_field> answer_table = {
    {"protocol_version", "u32", 0},
    {"sequence_num", "u32", 0},
    {"body",
     "record",
     nullptr,
     0,
     {
         {"client_version", "u32", 0},
         {"need_compress", "u16", 0},
         {"cmd_name", "u16", 0},
         {"result", "u8", 0},
         {"file_size", "u64", 0},
         {"cid", "string", "", 2},
         {"origin_url_id", "u64", 0},
         {"servers",
          "array",
          nullptr,
          0,
          {
              {"url", "string", "", 0x1000000},
              {"refer_url", "string", "", 0x1000000},
              {"url_speed", "u32", 0},
              {"fetch_hint", "u8", 0},
              {"connect_time", "u32", 0},
              {"gcid_type", "u8", 0},
              {"max_connection", "u8", 0},
              {"min_retry_interval", "u8", 0},
              {"control_flag", "u32", 0},
              {"url_quality", "u8", 0},
          }},
         {"bonus_res_num", "u8", 0},
         {"gcid", "string", "", 2},
         {"gcid_part_size", "u32", 0},
         {"gcid_level", "u32", 0},
         {"use_policy", "u8", 0},
         {"bcid", "string", "", 2},
         {"tracker_ip", "u32", 0, 0x2000000},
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
         {"file_suffix", "string", ""},
     }},
};

// Checks the shape alone, since the text differs between machines: a string of 16 hex digits,
// upper or lower case. A missing value arrives here as null and is refused by the first test.
bool is_peer_identity(const json& value) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.size() != 16) return false;
    // The cast keeps a char above 127 from turning negative before it is widened for iswxdigit.
    for (char c : text)
        if (!std::iswxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Compares a "fields" list with a table: the same names in the same order, and each field's
// type, flags and value (or, for records and arrays, its fields and no items).
void expect_fields(const json& fields, const std::vector<schema_field>& table, const std::string& where) {
    // An ASSERT leaves just this call, so a list that is no array is reported and not indexed,
    // while the caller goes on to its next field.
    ASSERT_TRUE(fields.is_array()) << where;
    EXPECT_EQ(fields.size(), table.size()) << where << ": number of fields";
    // Stops at the shorter of the two lists. A wrong count has been reported above, and the fields
    // both sides have are still compared, which shows where they first differ.
    for (size_t i = 0; i < table.size() && i < fields.size(); ++i) {
        const schema_field& want = table[i];
        const json& got = fields[i];
        const std::string path = where + want.name;
        // Names the field in each failure below, nested ones included, for example
        // body.servers[].url.
        SCOPED_TRACE(path);
        EXPECT_EQ(got.value("name", "?"), want.name) << "field " << i + 1 << " of " << where;
        EXPECT_EQ(got.value("type", "?"), want.type);
        // The default is a null json, which equals no number, so an absent key fails here instead
        // of passing as 0.
        EXPECT_EQ(got.value("flags", json()), want.flags);
        const std::string type = want.type;
        if (type == "record") {
            // Goes down one level with a longer path: the table's "body" gives the prefix "body."
            // for its inner fields.
            expect_fields(got.value("fields", json()), want.inner, path + ".");
        } else if (type == "array") {
            // An array keeps its field list under "element", one level deeper than a record does.
            // Its "items" must be present and empty, because an absent key would give null and not
            // an empty array.
            expect_fields(got["element"].value("fields", json()), want.inner, path + "[].");
            EXPECT_EQ(got.value("items", json()), json::array());
        } else if (want.value.is_null()) {
            // A null in the table marks a value that can't be written down beforehand, so its form
            // is checked instead. Records and arrays also have null there, which is why their
            // branches come first.
            EXPECT_TRUE(is_peer_identity(got.value("value", json()))) << got.dump();
        } else {
            EXPECT_EQ(got.value("value", json()), want.value);
        }
        // Nothing beyond what the wire form of this kind of field carries.
        const size_t keys = type == "array" ? 5 : 4;
        // Four keys are name, type and flags with either value or fields. An array has five: name,
        // type, flags, element and items.
        EXPECT_EQ(got.size(), keys) << got.dump();
    }
}

// Checks the settings of the outermost record, mode 0 and flags 1, then its fields. The size check
// makes an additional root key fail.
void expect_root(const json& root, const std::vector<schema_field>& table) {
    EXPECT_EQ(root.value("mode", json()), 0);
    EXPECT_EQ(root.value("flags", json()), 1);
    EXPECT_EQ(root.size(), 3u) << "mode, flags and fields";
    expect_fields(root.value("fields", json()), table, "");
}

class MessageSchema : public data_test::library_suite<data_test::real_library> {
protected:
    static void SetUpTestSuite() {
        // The base suite is set up first and torn down last, so the identity library is held just
        // while the base suite's own set-up is in force.
        data_test::library_suite<data_test::real_library>::SetUpTestSuite();
        ASSERT_TRUE(zq_nodeident_library.acquire(beside_test(L"zq_nodeident.dll")));
    }
    static void TearDownTestSuite() {
        // Gives back the one acquire made in the set-up.
        zq_nodeident_library.release();
        data_test::library_suite<data_test::real_library>::TearDownTestSuite();
    }
};

TEST_F(MessageSchema, RequestHoldsEveryFieldOfItsTable) {
    const struct {
        const char* what;
        bool by_url;
        std::string text;
    } cases[] = {
        {"by CID", false, "0123456789ABCDEF0123456789ABCDEF01234567"},
        {"by CID, never computed", false, std::string(40, '0')},
        {"by URL", true, "http://share.example/file.bin?x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zq_data_object request = query_schema::build_request(c.by_url, c.text);
        // Stops the test at an empty object, which has nothing to encode.
        ASSERT_FALSE(request.empty());
        expect_root(data_test::encoded(request), request_table(c.by_url, c.text));
    }
}

TEST_F(MessageSchema, RequestCarriesThisMachinesPeerIdentity) {
    zq_data_object request = query_schema::build_request(false, std::string(40, 'A'));
    const json body = data_test::field(data_test::encoded(request)["fields"], "body")["fields"];
    // Asks with the selector the schema itself names, so both sides concern the same identity.
    // This test compares the text itself, where the table comparison looks at its form.
    const std::wstring peer = get_peer_id(query_schema::peer_id_selector);
    // Copying the wide characters one by one into a narrow string loses nothing here, because hex
    // digits are ASCII.
    EXPECT_EQ(data_test::field(body, "peer_id")["value"], std::string(peer.begin(), peer.end()));
}

// Builds the template without filling anything in, so the values compared are the defaults it
// starts with.
TEST_F(MessageSchema, AnswerTemplateHoldsEveryFieldOfItsTable) {
    zq_data_object answer = query_schema::build_answer_template();
    ASSERT_FALSE(answer.empty());
    expect_root(data_test::encoded(answer), answer_table);
}

// Posting switches the root settings on again; doing so changes nothing else in the records.
TEST_F(MessageSchema, RootSettingsAgainLeaveTheRecordsAsBuilt) {
    // Both objects are used as built, then given the root settings once more. They are compared
    // with the same tables as freshly built ones, so a field added, moved or reset by the second
    // call would show.
    zq_data_object request = query_schema::build_request(false, std::string(40, 'B'));
    zq_data_object answer = query_schema::build_answer_template();
    query_schema::set_root_settings(request);
    query_schema::set_root_settings(answer);
    expect_root(data_test::encoded(request), request_table(false, std::string(40, 'B')));
    expect_root(data_test::encoded(answer), answer_table);
}

}  // namespace
