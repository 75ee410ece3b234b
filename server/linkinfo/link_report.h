#pragma once
#include "linkinfo/share_link_decode.h"

#include <string>

// Control characters would break the one-line-per-field output; they are shown as \xNN.
std::string printable(const std::string& text);

// One "key: value" line per field, ending with "tid: ok".
std::string text_report(const share_link_info& info);

// The fields as one JSON object on one line (bytes that are not UTF-8 become U+FFFD).
std::string json_report(const share_link_info& info);
