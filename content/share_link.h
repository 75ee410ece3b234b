// The share link: an address on the share server naming the file and carrying its identity record,
// wrapped in the "brask://" link scheme.
#pragma once
#include <cstdint>
#include <string>

namespace content {

// The 64-byte record behind a link; integers little-endian. Bytes 0-15 are the tid digest's input,
// bytes 16-63 the fid payload.
struct share_record {
    unsigned char bytes[64];
};

// Fills the record; false when gcid_text is not exactly 40 hexadecimal digits (the record then
// holds zeros where the GCID goes, never stale bytes).
bool fill_share_record(share_record& record, uint64_t size, const unsigned char* cid,
                       const std::string& gcid_text);

// The link for the file at path (its name, and its size measured now), its CID (20 bytes) and the
// GCID text the query answered. Empty, with the last-error value ERR_BAD_ARGUMENT, when the GCID
// text is not exactly 40 hexadecimal digits or no CID is given; empty, with
// ERROR_NOT_ENOUGH_MEMORY, when memory runs out: a link is whole or not at all.
std::string build_share_link(const wchar_t* path, const unsigned char* cid,
                             const std::string& gcid_text) noexcept;

// The same for a size the caller measured.
std::string build_share_link(const wchar_t* path, uint64_t size, const unsigned char* cid,
                             const std::string& gcid_text) noexcept;

// Everything after the later of the last backslash and the last slash; the whole path without one.
// Empty when memory runs out.
std::wstring file_name_of(const std::wstring& path) noexcept;

// "brask://" and the base64 of "AA" + address + "ZZ"; empty (ERR_BAD_ARGUMENT) for an empty address,
// empty (ERROR_NOT_ENOUGH_MEMORY) when memory runs out.
std::string wrap_link_scheme(const std::string& address) noexcept;

}  // namespace content
