// Share links: linkinfo's brask:// decoder on any text, and on links built from any name and record.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/hex.h"
#include "content/base64.h"
#include "fuzz_check.h"
#include "linkinfo/share_link_decode.h"

namespace {

const char middle[] = "&mid=666&threshold=150&tid=";
const char tail[] = "&srcid=6";

std::string base64(const std::string& bytes) { return content::base64_encode(bytes.data(), bytes.size()); }

bool upper_hex(const std::string& text) { return text == upper_cased(text) && is_hex_text(text, 40); }

std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The link as the add-in writes it: the name unescaped, then the fid of the 48-byte record.
std::string link_of(const link_constants& constants, const std::string& name, const std::string& record) {
    const std::uint64_t size = read_le64(reinterpret_cast<const unsigned char*>(record.data()) + 20);
    const std::string address = "http://" + constants.share_host + "/" + name + "?fid=" + base64(record) +
                                middle + expected_tid(constants, size) + tail;
    return "brask://" + base64("AA" + address + "ZZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const link_constants constants = built_in_link_constants();
    const std::string input(reinterpret_cast<const char*>(data), size);

    share_link_result result = decode_share_link(input, constants);
    if (result.ok) {
        const share_link_info& info = result.info;
        FUZZ_CHECK(upper_hex(info.cid) && upper_hex(info.gcid));
        // Every part of an accepted link was read strictly, so writing it again gives the link.
        const std::string again = "brask://" + base64("AA" + info.address + "ZZ");
        FUZZ_CHECK(again.size() == input.size() && again.compare(8, std::string::npos, input, 8) == 0);
    } else {
        FUZZ_CHECK(!result.error.empty());
    }

    // The other way: whatever the name holds, a link the add-in could write reads back whole.
    std::string record(48, '\0');
    std::string name = input;
    if (name.size() >= 48) {
        record = name.substr(name.size() - 48);
        name.resize(name.size() - 48);
    }
    share_link_result built = decode_share_link(link_of(constants, name, record), constants);
    FUZZ_CHECK(built.ok);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
    FUZZ_CHECK(built.info.name == name);
    FUZZ_CHECK(built.info.cid == to_upper_hex(bytes, 20));
    FUZZ_CHECK(built.info.size == read_le64(bytes + 20));
    FUZZ_CHECK(built.info.gcid == to_upper_hex(bytes + 28, 20));
    return 0;
}
