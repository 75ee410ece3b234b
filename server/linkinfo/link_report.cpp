/*
 * Formats a decoded link as text lines or as one JSON object and returns the string for the caller
 * to write. The text form escapes the address and the name, which can hold arbitrary bytes.
 */
#include "linkinfo/link_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too, so a name that really contains \x0A shows as \x5Cx0A and
        // is not taken for a line feed.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The tid line is fixed text, so info must come from decode_share_link, which has compared the
// tid.
std::string text_report(const share_link_info& info) {
    return "address: " + printable(info.address) + "\n" + "name: " + printable(info.name) + "\n" +
           "cid: " + info.cid + "\n" + "size: " + std::to_string(info.size) + "\n" + "gcid: " + info.gcid +
           "\n" + "tid: ok\n";
}

std::string json_report(const share_link_info& info) {
    nlohmann::ordered_json fields;
    fields["address"] = info.address;
    fields["name"] = info.name;
    fields["cid"] = info.cid;
    fields["size"] = info.size;
    fields["gcid"] = info.gcid;
    fields["tid"] = info.tid;
    return fields.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
