// The data library's JSON form of records: decode any text; what decodes encodes, and the encoded
// text decodes and encodes to itself. An answer is also filled into the answer template, as the
// client module fills the record the add-in posted beside its request.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "wire_json.h"

namespace {

using zq_data::decoded_root;
using zq_data::node;
using ordered_json = nlohmann::ordered_json;

// The decoder hands back the root's mode and flags beside the record, not in it, so they must be
// copied before the node is encoded. A setting the text did not give leaves the node's own value
// in place.
void take_root_settings(const decoded_root& decoded, node& record) {
    if (decoded.mode) record.mode = *decoded.mode;
    if (decoded.flags) record.flags = *decoded.flags;
}

// The text of a record, which must encode; then the same text again through decode and encode.
std::string stable_text(const node& record) {
    std::string once;
    FUZZ_CHECK(zq_data::encode_record(record, once) == S_OK);
    // Decoding into a fresh root ensures that nothing from the first record can hide a loss in the
    // text.
    decoded_root again;
    FUZZ_CHECK(zq_data::decode_record(once.data(), once.size(), again) == S_OK);
    // Without this step the second text could differ in its root mode or flags even though every
    // field survived.
    take_root_settings(again, again.record);
    std::string twice;
    FUZZ_CHECK(zq_data::encode_record(again.record, twice) == S_OK);
    // Comparing the two encodings checks the whole tree without a separate node comparison. The
    // input text itself is not compared, since its spacing or layout may differ from what the
    // encoder writes.
    FUZZ_CHECK(once == twice);
    return once;
}

// Builds one field description with its empty value: a string gets "", every other type the number
// 0. ordered_json keeps the keys in the order they are inserted here.
ordered_json field(const char* name, const char* type, unsigned flags = 0) {
    ordered_json f = {{"name", name}, {"type", type}, {"flags", flags}};
    if (std::string(type) == "string")
        f["value"] = "";
    else
        f["value"] = 0;
    return f;
}

// The answer template the add-in hands over with each request: every field zero or empty.
const std::string& answer_template() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid between inputs.
    static const std::string text = [] {
        // These describe the fields of one server entry and are not an entry themselves; they
        // serve below as the array's element layout.
        ordered_json server = ordered_json::array(
            {field("url", "string", 0x1000000), field("refer_url", "string", 0x1000000),
             field("url_speed", "u32"), field("fetch_hint", "u8"), field("connect_time", "u32"),
             field("gcid_type", "u8"), field("max_connection", "u8"), field("min_retry_interval", "u8"),
             field("control_flag", "u32"), field("url_quality", "u8")});
        // The array starts with no items, so its element layout is the only thing that tells what
        // an entry looks like. The doubled braces around fields make an object with one key,
        // because nlohmann reads a list of string-first pairs as an object.
        ordered_json servers = {{"name", "servers"},
                                {"type", "array"},
                                {"flags", 0},
                                {"element", {{"fields", server}}},
                                {"items", ordered_json::array()}};
        // Some names, such as control_flag and max_connection, occur both here and in the server
        // entry. They don't clash, as they belong to different levels of the tree.
        ordered_json body = ordered_json::array({field("client_version", "u32"),
                                                 field("need_compress", "u16"),
                                                 field("cmd_name", "u16"),
                                                 field("result", "u8"),
                                                 field("file_size", "u64"),
                                                 field("cid", "string", 2),
                                                 field("origin_url_id", "u64"),
                                                 servers,
                                                 field("bonus_res_num", "u8"),
                                                 field("gcid", "string", 2),
                                                 field("gcid_part_size", "u32"),
                                                 field("gcid_level", "u32"),
                                                 field("use_policy", "u8"),
                                                 field("bcid", "string", 2),
                                                 field("tracker_ip", "u32", 0x2000000),
                                                 field("tracker_port", "u32"),
                                                 field("control_flag", "u32"),
                                                 field("query_seed_svr_threshold", "u32"),
                                                 field("pub_filesize_threshold", "u32"),
                                                 field("origin_speed", "u32"),
                                                 field("origin_fetch_hint", "u8"),
                                                 field("origin_connect_time", "u32"),
                                                 field("max_connection", "u8"),
                                                 field("min_retry_interval", "u8"),
                                                 field("link_rank", "u8"),
                                                 field("dspider_ctrl_flag", "u8"),
                                                 field("origin_quality", "u8"),
                                                 field("file_suffix", "string")});
        // The root carries mode and flags itself, which is what take_root_settings picks up after
        // decoding. Below it are two numbers and the nested body record.
        ordered_json root = {
            {"mode", 0},
            {"flags", 1},
            {"fields",
             ordered_json::array({field("protocol_version", "u32"),
                                  field("sequence_num", "u32"),
                                  {{"name", "body"}, {"type", "record"}, {"flags", 0}, {"fields", body}}})}};
        return root.dump();
    }();
    return text;
}

}  // namespace

// Runs two checks on each input that decodes: the record alone must have a stable text, and so
// must the answer template once filled from it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decoded_root decoded;
    // Text that the decoder refuses is an ordinary outcome and ends the run; only a broken promise
    // about accepted text counts as a failure.
    if (zq_data::decode_record(reinterpret_cast<const char*>(data), size, decoded) != S_OK) return 0;
    take_root_settings(decoded, decoded.record);
    stable_text(decoded.record);

    // The template is decoded anew for every input, because filling changes the tree and values
    // from one input must not reach the next.
    decoded_root answer;
    // This text is fixed and known to be well formed, so unlike the input it has to decode.
    FUZZ_CHECK(zq_data::decode_record(answer_template().data(), answer_template().size(), answer) == S_OK);
    take_root_settings(answer, answer.record);
    answer.record.fill_record(decoded.record);
    // Root settings found in the input take the place of the template's, here mode 0 and flags 1;
    // those it lacks stay as the template set them.
    take_root_settings(decoded, answer.record);
    // The filled record needn't match the input's text, it only has to encode and then repeat
    // itself.
    stable_text(answer.record);
    return 0;
}
