/*
 * Turns a file's path, size, CID and GCID text into a share link. The path is cut to its name and
 * converted to UTF-8, while the size and both identifiers go into a 64-byte record. The record's
 * first 16 bytes are hashed into the tid, the other 48 are base64-encoded as the fid, and the
 * joined address is wrapped in the link scheme. Exceptions raised while a link is put together end
 * as an empty string with the last-error value set.
 */
#include "share_link.h"
#include <windows.h>
#include <cstring>
#include <new>
#include "base64.h"
#include "error_codes.h"
#include "file_size.h"
#include "hex_decode.h"
#include "hollet_settings.h"
#include "md5.h"
#include "text_conversions.h"

namespace content {
namespace {

constexpr size_t gcid_digits = 40;
constexpr char base_url[] = "http://" HOLLET_SHARE_HOST "/";

void put_le32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_le64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Throws when memory runs out; file_name_of is the quiet form.
std::wstring name_part(const std::wstring& path) {
    // For C:\a/b.txt the last separator is at index 4, which leaves b.txt; a path that ends in a
    // separator gives an empty name.
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

}  // namespace

// cid must point to 20 readable bytes; there is no null check here, so build_share_link tests it
// before calling.
bool fill_share_record(share_record& record, uint64_t size, const unsigned char* cid,
                       const std::string& gcid_text) {
    static const unsigned char link_key[8] = HOLLET_LINK_KEY_BYTES;
    std::memset(record.bytes, 0, sizeof record.bytes);
    put_le32(record.bytes, HOLLET_LINK_TAG);
    // Only the low 32 bits fit here: a size of 0x140000000 is stored as 0x40000000. The full value
    // follows at offset 36.
    put_le32(record.bytes + 4, static_cast<uint32_t>(size));
    std::memcpy(record.bytes + 8, link_key, sizeof link_key);
    std::memcpy(record.bytes + 16, cid, 20);
    put_le64(record.bytes + 36, size);
    // The length is tested first, so a text that decodes cleanly fills exactly bytes 44 to 63.
    if (gcid_text.size() != gcid_digits ||
        hex_decode(gcid_text.data(), gcid_text.size(), record.bytes + 44, 20) != 20) {
        // A failed decode may have written some bytes already, so the field is cleared again.
        std::memset(record.bytes + 44, 0, 20);
        return false;
    }
    return true;
}

std::string build_share_link(const wchar_t* path, const unsigned char* cid,
                             const std::string& gcid_text) noexcept {
    return build_share_link(path, file_size64(path ? path : L""), cid, gcid_text);
}

std::string build_share_link(const wchar_t* path, uint64_t size, const unsigned char* cid,
                             const std::string& gcid_text) noexcept {
    try {
        const std::wstring wide_name = name_part(path ? path : L"");
        std::string name;
        utf16_to_utf8(wide_name.data(), wide_name.size(), name);
        // The conversion reports a memory shortage only through an empty result. A name that was
        // empty from the start is no error and goes on.
        if (name.empty() && !wide_name.empty()) throw std::bad_alloc();

        share_record record;
        // The null test has to come first, because filling the record copies from cid.
        if (!cid || !fill_share_record(record, size, cid, gcid_text)) {
            SetLastError(ERR_BAD_ARGUMENT);
            return std::string();
        }

        unsigned char tid_digest[16];
        // Only the tag, the low half of the size and the link key are hashed, so the tid varies
        // with the size but not with the CID or GCID.
        md5(record.bytes, 16, tid_digest);
        // The encoders answer nothing only when memory ran out.
        const std::string fid = base64_encode(record.bytes + 16, 48);
        const std::string tid = bytes_to_hex(tid_digest, sizeof tid_digest);
        if (fid.empty() || tid.empty()) throw std::bad_alloc();

        std::string address = base_url;
        address += name;
        address += "?fid=";
        address += fid;
        address += "&mid=666&threshold=150&tid=";
        address += tid;
        address += "&srcid=6";
        // The wrapper sets the last-error value itself when it fails, so its empty answer is
        // passed on unchanged.
        return wrap_link_scheme(address);
    } catch (...) {
        // Both functions that throw and the explicit bad_alloc above end here; an exception
        // leaving a noexcept function would terminate the process.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::string();
    }
}

std::wstring file_name_of(const std::wstring& path) noexcept {
    try {
        return name_part(path);
    } catch (...) {
        return std::wstring();
    }
}

std::string wrap_link_scheme(const std::string& address) noexcept {
    if (address.empty()) {
        SetLastError(ERR_BAD_ARGUMENT);
        return std::string();
    }
    try {
        // The address a becomes AAaZZ before encoding, so the markers are inside the base64 and
        // not visible in the link.
        const std::string framed = "AA" + address + "ZZ";
        const std::string encoded = base64_encode(framed.data(), framed.size());
        if (encoded.empty()) throw std::bad_alloc();
        return "brask://" + encoded;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::string();
    }
}

}  // namespace content
