#pragma once
#include "queryd/catalogue.h"

#include <string>

// What POST /query answers for one request body.
struct http_reply {
    int status = 200;
    std::string content_type;
    std::string body;
};

http_reply answer_query(catalogue& cat, const std::string& request_body);
