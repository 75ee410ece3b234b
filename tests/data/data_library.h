// Shared by the data-object suites: a library from the bin folder in the zq_data.dll slot for one
// suite, and the wire text of a node.
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include "com/library_exports.h"
#include "com/unique_handle.h"
#include "query/sim_class/data_object.h"
#include "query/sim_class/library_slot.h"
#include "tests/support/test_folder.h"

namespace data_test {

using json = nlohmann::json;
using zq::sim_class::zq_data_library;
using zq::sim_class::zq_data_object;

// Holds Library::file in the slot for the suite; after every test no node of it may be left.
template <class Library>
class library_suite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(zq_data_library.acquire(beside_test(Library::file))); }
    static void TearDownTestSuite() { zq_data_library.release(); }
    void TearDown() override { EXPECT_EQ(can_unload_now(), S_OK) << "a node outlived its wrappers"; }

    static HRESULT can_unload_now() {
        auto ask = com::find_can_unload_now(zq_data_library.module());
        return ask ? ask() : E_FAIL;
    }
};

struct real_library {
    static constexpr const wchar_t* file = L"zq_data.dll";
};

// What EncodeJson gives, as text; empty when it fails.
inline std::string encoded_text(const zq_data_object& node, HRESULT* result = nullptr) {
    com::unique_cotaskmem_ptr<char> text;
    HRESULT hr = node.empty() ? E_POINTER : node.get()->EncodeJson(text.put());
    if (result) *result = hr;
    return text ? text.get() : "";
}

inline json encoded(const zq_data_object& node) {
    HRESULT hr = S_OK;
    std::string text = encoded_text(node, &hr);
    EXPECT_EQ(hr, S_OK);
    return SUCCEEDED(hr) ? json::parse(text) : json();
}

inline HRESULT decode(const zq_data_object& node, const std::string& text) {
    return node.get()->DecodeJson(text.data(), static_cast<ULONG>(text.size()));
}

inline std::vector<std::string> names(const json& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.value("name", "?"));
    return out;
}

// The field of that name in a "fields" list.
inline json field(const json& fields, const std::string& name) {
    for (const auto& f : fields)
        if (f.value("name", "") == name) return f;
    return json();
}

inline bool same_node(const zq_data_object& a, const zq_data_object& b) {
    return !a.empty() && a.get() == b.get();
}

}  // namespace data_test
