// Allocation failures in the query records and the data-object wrapper, over the real zq_data.dll
// (loaded by the tool object from this folder, beside zq_nodeident.dll).
#include <string>
#include "query/message_schema.h"
#include "query/peer_identity.h"
#include "sweep.h"
#include "sweep_scene.h"
#include "tests/data/data_library.h"

namespace alloc_sweep {
namespace {

using zq::sim_class::zq_data_object;

// A record is judged by its whole wire text: every field, type, value and flag.
verdict judge_record(const zq_data_object& record, const std::string& expected) {
    if (record.empty()) return failure();
    const std::string text = data_test::encoded_text(record);
    return text == expected ? right() : wrong(text);
}

class QueryRecords : public ::testing::Test {
protected:
    void SetUp() override {
        tool_object();
        ASSERT_NE(zq::sim_class::zq_data_library.module(), nullptr);
        peer_id_cache.clear();
        ASSERT_FALSE(get_peer_id(query_schema::peer_id_selector).empty());
    }
};

TEST_F(QueryRecords, TheRequestIsWholeOrNotMade) {
    const std::string cid = "0123456789ABCDEF0123456789ABCDEF01234567";
    const std::string expected = data_test::encoded_text(query_schema::build_request(false, cid));
    ASSERT_NE(expected.find(cid), std::string::npos);
    // The identity is looked up afresh each time, so its own allocations are swept too.
    sweep([] { peer_id_cache.clear(); }, [&] { return query_schema::build_request(false, cid); },
          [&](const zq_data_object& request) { return judge_record(request, expected); });
}

TEST_F(QueryRecords, TheAnswerTemplateIsWholeOrNotMade) {
    const std::string expected = data_test::encoded_text(query_schema::build_answer_template());
    ASSERT_NE(expected.find("file_suffix"), std::string::npos);
    sweep([] {}, [] { return query_schema::build_answer_template(); },
          [&](const zq_data_object& answer) { return judge_record(answer, expected); });
}

TEST_F(QueryRecords, AStringComesOutWholeOrEmpty) {
    const std::string stored(100, 'g');
    zq_data_object record;
    ASSERT_TRUE(record.create());
    record.child("body").child("gcid").set_string(stored);
    sweep([] {}, [&] { return record.child("body").child("gcid").get_string(); },
          [&](const std::string& got) {
              return got == stored ? right() : got.empty() ? failure() : wrong(got);
          });
}

}  // namespace
}  // namespace alloc_sweep
