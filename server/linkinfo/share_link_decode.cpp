/*
 * Takes a share link apart and checks it. The text after the scheme is base64 around a framed http
 * address, which holds the name as it is, a fid that is itself base64 of a binary record, and a
 * tid. parse_share_link peels these layers in order and stops with a message at the first that
 * does not fit. decode_share_link runs it and then compares the tid with the one computed from the
 * size and the link constants.
 */
#include "linkinfo/share_link_decode.h"

#include "common/hex.h"
#include "hollet_settings.h"
#include "linkinfo/base64_decode.h"

#include <cstring>
#include <openssl/evp.h>

namespace {

// These are arrays, not pointers, so sizeof counts the characters and the terminating zero; hence
// the "sizeof ... - 1" wherever a length is needed.
const char scheme[] = "brask://";
const char fid_key[] = "?fid=";
const char middle[] = "&mid=666&threshold=150&tid=";
const char tail[] = "&srcid=6";
// 20 bytes of CID, 8 of size and 20 of GCID.
constexpr std::size_t payload_size = 48;  // CID, size, GCID

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    // The length test must come first, as the subtraction would wrap around for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // tolower takes values of unsigned char or EOF, so a byte above 0x7F must be cast before the
    // call.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::uint64_t read_le64(const unsigned char* p) {
    std::uint64_t value = 0;
    // Starts from p[7], the highest byte, so the result does not depend on the machine's byte
    // order: 00 01 followed by six zero bytes gives 256.
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

share_link_result fail(std::string why) {
    share_link_result result;
    result.error = std::move(why);
    return result;
}

}  // namespace

link_constants built_in_link_constants() {
    link_constants constants;
    constants.share_host = HOLLET_SHARE_HOST;
    constants.tag = HOLLET_LINK_TAG;
    const std::uint8_t key[8] = HOLLET_LINK_KEY_BYTES;
    std::memcpy(constants.key, key, sizeof key);
    return constants;
}

std::string expected_tid(const link_constants& constants, std::uint64_t size) {
    unsigned char input[16];
    // The MD5 input is 16 bytes: tag in 0-3, the low 32 bits of the size in 4-7, key in 8-15. Both
    // numbers go in lowest byte first, so a size of 1000 (0x3E8) becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) {
        input[i] = static_cast<unsigned char>(constants.tag >> (8 * i));
        input[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    std::memcpy(input + 8, constants.key, 8);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input, sizeof input, digest, &length, EVP_md5(), nullptr);
    return to_upper_hex(digest, length);
}

share_link_result parse_share_link(const std::string& link, const link_constants& constants) {
    if (link.size() < sizeof scheme - 1 || !equal_ignoring_case(link.substr(0, sizeof scheme - 1), scheme))
        return fail("not a brask:// link");
    std::optional<std::string> wrapped = base64_decode(std::string_view(link).substr(sizeof scheme - 1));
    if (!wrapped) return fail("the text after brask:// is not valid base64");
    // Four bytes is the bare frame, and the size() - 4 below depends on that minimum. An empty
    // address passes here and fails at the check of its start.
    if (wrapped->size() < 4 || !starts_with(*wrapped, "AA") || !ends_with(*wrapped, "ZZ"))
        return fail("the decoded link is not framed by AA ... ZZ");
    std::string address = wrapped->substr(2, wrapped->size() - 4);

    const std::string base = "http://" + constants.share_host + "/";
    if (!starts_with(address, base)) return fail("the address does not start with " + base);
    // The name goes into the address unescaped and may hold anything, "?fid=" included, so the
    // fixed parts are found from the end, where nothing from the name can stand.
    if (!ends_with(address, tail)) return fail("the address does not end with " + std::string(tail));
    // From here rest is cut down from the end, first the tail, then the tid, then the middle, so
    // each search sees only what is still unread.
    std::string rest = address.substr(0, address.size() - (sizeof tail - 1));
    std::size_t tid_at = rest.rfind("&tid=");
    if (tid_at == std::string::npos) return fail("the address has no tid");
    std::string tid = rest.substr(tid_at + 5);
    // Keeps "&tid=" in rest, because middle ends with it and is compared next.
    rest.resize(tid_at + 5);
    if (!ends_with(rest, middle))
        return fail("the address does not carry " + std::string(middle) + " before the tid");
    rest.resize(rest.size() - (sizeof middle - 1));
    std::size_t fid_at = rest.rfind(fid_key);
    // A match before the end of base would make the length of the name wrap around below. One
    // exactly at base.size() is accepted and gives an empty name.
    if (fid_at == std::string::npos || fid_at < base.size()) return fail("the address has no fid");
    std::string fid = rest.substr(fid_at + sizeof fid_key - 1);
    std::string name = rest.substr(base.size(), fid_at - base.size());

    std::optional<std::string> payload = base64_decode(fid);
    if (!payload) return fail("the fid is not valid base64");
    if (payload->size() != payload_size)
        return fail("the fid's record is " + std::to_string(payload->size()) + " bytes, expected " +
                    std::to_string(payload_size));
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload->data());
    share_link_info info;
    info.address = address;
    info.name = name;
    // The record's fields lie at offsets 0, 20 and 28; the size check above makes these reads stay
    // inside it.
    info.cid = to_upper_hex(bytes, 20);
    info.size = read_le64(bytes + 20);
    info.gcid = to_upper_hex(bytes + 28, 20);

    // Only the form is checked here. Whether the tid is the right one is left to tid_matches, so
    // that verify_file can report a wrong one as a field.
    if (!is_hex_text(tid, 32)) return fail("the tid is not 32 hexadecimal digits");
    info.tid = tid;

    share_link_result result;
    result.ok = true;
    result.info = std::move(info);
    return result;
}

bool tid_matches(const share_link_info& info, const link_constants& constants) {
    // Case is ignored because expected_tid gives upper-case digits while the link's tid is kept as
    // written.
    return equal_ignoring_case(info.tid, expected_tid(constants, info.size));
}

share_link_result decode_share_link(const std::string& link, const link_constants& constants) {
    share_link_result result = parse_share_link(link, constants);
    if (result.ok && !tid_matches(result.info, constants))
        return fail("tid mismatch: the link has " + result.info.tid +
                    ", the size and the link constants give " + expected_tid(constants, result.info.size));
    return result;
}
