// The add-in's data-object wrapper over the real zq_data.dll.
#include <objidl.h>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include "data_library.h"
#include "quiet_heap_walk.h"

namespace data_test {
namespace {

using DataObject = library_suite<real_library>;

// child both creates and finds: an unknown name is appended, a known one gives the node that is
// already there.
TEST_F(DataObject, NewKeyGoesAfterTheFieldsAndIsFoundAgain) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    record.child("first").set_uint32(1);
    record.child("second").set_uint32(2);

    zq_data_object added = record.child("third");
    zq_data_object again = record.child("third");
    EXPECT_TRUE(same_node(added, again));
    again.set_uint32(3);
    // Setting the first field again must change its value and leave its position, so the names
    // below still start with "first".
    record.child("first").set_uint32(10);  // asking for an existing field moves nothing

    json fields = encoded(record)["fields"];
    EXPECT_EQ(names(fields), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(field(fields, "first")["value"], 10);
    EXPECT_EQ(field(fields, "third")["value"], 3);
}

// Each case stores one value and expects the type of the setter used, whatever the size of the
// number. The expected bytes of the accented text are split into two literals because the letter e
// after \xa9 is a hex digit and would be read as part of the escape.
TEST_F(DataObject, SettersStoreTheirOwnTypes) {
    const struct {
        std::function<void(const zq_data_object&)> set;
        const char* type;
        json value;
    } cases[] = {
        {[](auto& f) { f.set_uint8(0); }, "u8", 0},
        {[](auto& f) { f.set_uint8(255); }, "u8", 255},
        {[](auto& f) { f.set_uint16(65535); }, "u16", 65535},
        {[](auto& f) { f.set_uint32(0); }, "u32", 0},
        {[](auto& f) { f.set_uint32(0xFFFFFFFFu); }, "u32", 4294967295u},
        {[](auto& f) { f.set_uint64(0); }, "u64", 0},
        {[](auto& f) { f.set_uint64(UINT64_MAX); }, "u64", UINT64_MAX},
        {[](auto& f) {
             f.set_uint32(7);
             f.set_uint64(0);
         },
         "u64", 0},  // the last setter decides
        {[](auto& f) { f.set_string(""); }, "string", ""},
        {[](auto& f) { f.set_wstring(L""); }, "wstring", ""},
        {[](auto& f) { f.set_wstring(L"p\u00e9er-\u4e2d"); }, "wstring",
         "p\xc3\xa9"
         "er-\xe4\xb8\xad"},
    };
    zq_data_object record;
    ASSERT_TRUE(record.create());
    // The fields are created in case order and encoded in that order, so fields[i] below belongs
    // to cases[i].
    for (size_t i = 0; i < std::size(cases); ++i) cases[i].set(record.child("f" + std::to_string(i)));

    json fields = encoded(record)["fields"];
    ASSERT_EQ(fields.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fields[i]["type"], cases[i].type) << "case " << i;
        EXPECT_EQ(fields[i]["value"], cases[i].value) << "case " << i;
    }
}

TEST_F(DataObject, StringsKeepTheirExactBytes) {
    const std::string values[] = {"", "abc", std::string("a\0b", 3), "\xff\xfe\x00\x01"};
    zq_data_object record;
    ASSERT_TRUE(record.create());
    // The same field takes one value after another and is read through a fresh child call, so the
    // bytes must come from the stored node and nothing of the previous value may remain.
    for (const auto& bytes : values) {
        zq_data_object f = record.child("s");
        f.set_string(bytes);
        EXPECT_EQ(record.child("s").get_string(), bytes);
    }

    zq_data_object text = record.child("text");
    text.set_string("abc");
    EXPECT_TRUE(text.equals("abc"));
    // A prefix, a longer text, an empty one and another letter case: equality needs the same
    // length and the same bytes.
    for (const char* other : {"ab", "abcd", "", "ABC"}) EXPECT_FALSE(text.equals(other)) << other;
    text.set_string("");
    EXPECT_TRUE(text.equals(""));

    zq_data_object number = record.child("number");
    number.set_uint32(0);
    // An empty result from get_string does not tell an empty string from a number; equals does,
    // since it is false here and true for the empty string above.
    EXPECT_EQ(number.get_string(), "") << "a number has no bytes";
    EXPECT_FALSE(number.equals(""));
    zq_data_object wide = record.child("wide");
    wide.set_wstring(L"abc");
    EXPECT_FALSE(wide.equals("abc")) << "a wide string is no byte string";
}

// Fields set through either handle must land in one element description. Asking for the template
// also makes the field an array, and it adds no items.
TEST_F(DataObject, ItemTemplateIsTheSameRecordEveryCall) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    zq_data_object first = record.child("servers").item_template();
    zq_data_object second = record.child("servers").item_template();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(same_node(first, second));
    first.child("url").set_string("http://a/");
    second.child("url_speed").set_uint32(5);

    json servers = field(encoded(record)["fields"], "servers");
    EXPECT_EQ(servers["type"], "array");
    EXPECT_EQ(names(servers["element"]["fields"]), (std::vector<std::string>{"url", "url_speed"}));
    EXPECT_EQ(servers["items"], json::array());

    zq_data_object number = record.child("number");
    number.set_uint8(1);
    EXPECT_TRUE(number.item_template().empty()) << "a number is no array";
}

// The library refuses fields under a value; the wrapper then hands out a detached node.
TEST_F(DataObject, FieldOfAValueIsDetached) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    record.child("n").set_uint32(5);
    std::string before = encoded_text(record);

    // The wrapper is not empty, so callers can go on setting values and asking for children, but
    // nothing of that reaches the record. The text taken before must therefore still match.
    zq_data_object detached = record.child("n").child("x");
    ASSERT_FALSE(detached.empty());
    detached.set_uint32(1);
    detached.child("y").set_uint8(2);
    EXPECT_EQ(encoded_text(record), before);
}

TEST_F(DataObject, FieldKeepsItsTreeAlive) {
    zq_data_object body;
    {
        zq_data_object record;
        ASSERT_TRUE(record.create());
        // The record's wrapper is destroyed at the end of this block, and from then on only body
        // refers to the tree.
        body = record.child("body");
    }
    body.child("x").set_uint32(7);
    EXPECT_EQ(field(encoded(body)["fields"], "x")["value"], 7);
}

// Nodes have no thread affinity: two threads asking for, setting and dropping the same fields,
// with every heap walked whenever both have done another hundred rounds.
TEST_F(DataObject, ThreadsShareARecord) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    // The number must equal that of the threads started below: with a larger one both would wait
    // in meet for ever.
    quiet_heap_walk heaps(2);
    auto work = [&record, &heaps](const char* own) {
        for (uint32_t i = 0; i < 20000; ++i) {
            record.child("shared").set_uint32(i);
            record.child(own).set_string("x");
            if (i % 500 == 0) encoded_text(record);
            // Due at i = 99, 199 and so on up to 19999, which makes 200 meetings per thread and
            // one walk for each. Both threads must come equally often, or the one left over would
            // never return from meet.
            if (i % 100 == 99) heaps.meet();
        }
    };
    std::thread first(work, "first"), second(work, "second");
    // Both joins must come first: the lambda holds references to record and heaps, and the walk
    // results are read without a lock.
    first.join();
    second.join();
    EXPECT_EQ(heaps.walks(), 200u);
    EXPECT_TRUE(heaps.heaps_were_valid());
    std::vector<std::string> fields = names(encoded(record)["fields"]);
    // Which thread creates its field first varies from run to run, so the names are sorted before
    // the comparison.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"first", "second", "shared"}));
}

TEST_F(DataObject, AttachTakesOnlyNodes) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    zq_data_object same;
    EXPECT_TRUE(same.attach(record.get()));
    EXPECT_TRUE(same_node(same, record));

    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // A stream is a genuine COM object but not a node. A refused attach also drops what the
    // wrapper held before, so it ends up empty and no longer refers to record.
    EXPECT_FALSE(same.attach(stream));
    EXPECT_TRUE(same.empty());
    stream->Release();
    EXPECT_FALSE(same.attach(nullptr));

    VARIANT v = record.as_variant();
    EXPECT_EQ(v.vt, VT_DISPATCH);
    EXPECT_EQ(v.pdispVal, static_cast<IDispatch*>(record.get()));
}

// No library in the slot: every operation is safe and reports failure where it has a result.
TEST(DataObjectWithoutLibrary, EmptyWrapperCallsNothing) {
    // The whole test rests on this, so it stops here if a library is still loaded.
    ASSERT_EQ(zq_data_library.module(), nullptr);
    zq_data_object none;
    EXPECT_FALSE(none.create());
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_UI4;
    EXPECT_FALSE(none.from_variant(number));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.child("a").empty());
    EXPECT_TRUE(none.item_template().empty());
    none.set_uint8(1);
    none.set_uint16(1);
    none.set_uint32(1);
    none.set_uint64(1);
    none.set_string("a");
    none.set_wstring(L"a");
    EXPECT_EQ(none.get_string(), "");
    EXPECT_FALSE(none.equals(""));
    EXPECT_FALSE(none.set_mode(0));
    EXPECT_TRUE(FAILED(none.set_flag(1, true)));
    // An empty wrapper still yields a VARIANT of type VT_DISPATCH, with a null pointer, so a
    // receiver has to check the pointer as well as the type.
    VARIANT v = none.as_variant();
    EXPECT_EQ(v.vt, VT_DISPATCH);
    EXPECT_EQ(v.pdispVal, nullptr);
}

}  // namespace
}  // namespace data_test
