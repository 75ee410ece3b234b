// A well-formed query request in the records' wire form, as the add-in sends it: for the suites
// and benchmarks that talk to queryd without the add-in.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace wire_sample {

using json = nlohmann::ordered_json;

// One field of a record; a "record" takes its fields as value.
json field(const char* name, const char* type, json value, unsigned flags = 0);

// The request that names the file by cid.
json request_for(const std::string& cid, unsigned sequence = 0);

}  // namespace wire_sample
