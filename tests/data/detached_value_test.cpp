// The wrapper over a library that answers fields as plain values (plain_value_data.dll, a test
// double): what the wrapper hands to the library and what it makes of plain answers.
#include <functional>
#include "data_library.h"

namespace data_test {
namespace {

struct plain_value_library {
    static constexpr const wchar_t* file = L"plain_value_data.dll";
};
using PlainValueLibrary = library_suite<plain_value_library>;

// The double's EncodeJson describes a node as "value <its VARIANT>; <field> <VARIANT>...".
TEST_F(PlainValueLibrary, PlainFieldComesBackAsADetachedNode) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    zq_data_object count = record.child("count");
    ASSERT_FALSE(count.empty());
    EXPECT_FALSE(same_node(count, record));
    EXPECT_EQ(encoded_text(count), "value I4 42") << "a copy of the answered value";

    count.set_uint32(9);
    EXPECT_EQ(encoded_text(count), "value UI4 9");
    EXPECT_EQ(encoded_text(record), "value vt 0; count I4 42") << "the record is unchanged";
    EXPECT_EQ(encoded_text(record.child("count")), "value I4 42");
}

TEST_F(PlainValueLibrary, ValueThatCannotBeCopiedIsStoredAsError) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    zq_data_object broken = record.child("broken");
    ASSERT_FALSE(broken.empty());
    EXPECT_EQ(encoded_text(broken).rfind("value ERROR 0x8", 0), 0u) << encoded_text(broken);
}

// The answered VARIANT holds a counted object: the suite's after-test check fails unless the
// wrapper clears it and the detached node's copy goes with the node.
TEST_F(PlainValueLibrary, AnsweredVariantsAreCleared) {
    zq_data_object record;
    ASSERT_TRUE(record.create());
    zq_data_object holder = record.child("object");
    EXPECT_EQ(encoded_text(holder), "value vt 13");
}

TEST_F(PlainValueLibrary, SettersHandOverTheirVariantTypes) {
    const struct {
        std::function<void(const zq_data_object&)> set;
        const char* seen;
    } cases[] = {
        {[](auto& n) { n.set_uint8(255); }, "value UI1 255"},
        {[](auto& n) { n.set_uint16(65535); }, "value UI2 65535"},
        {[](auto& n) { n.set_uint32(4294967295u); }, "value UI4 4294967295"},
        {[](auto& n) { n.set_uint64(0); }, "value UI8 0"},
        {[](auto& n) { n.set_uint64(UINT64_MAX); }, "value UI8 18446744073709551615"},
    };
    for (const auto& c : cases) {
        zq_data_object node;
        ASSERT_TRUE(node.create());
        c.set(node);
        EXPECT_EQ(encoded_text(node), c.seen);
    }
}

}  // namespace
}  // namespace data_test
