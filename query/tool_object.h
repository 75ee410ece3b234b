// CToolObject, the single object behind the script object.
#pragma once
#include <cstdint>
#include <string>
#include "script/runtime_api.h"

class CToolObject {
public:
    CToolObject();
    CToolObject(const CToolObject&) = delete;
    CToolObject& operator=(const CToolObject&) = delete;
    virtual ~CToolObject();

    // Registers the callback at stack position `position` and posts a query for the current CID:
    // the request cookie, or 0 when posting failed.
    int32_t start_query_url(lua_State* L, int position);

    // Cancels the query with that cookie and removes the latest listener.
    void cancel(int32_t cookie);

    int32_t last_listener = 0;     // listener number of the latest start_query_url
    unsigned char cid[20] = {};    // CID of the current file as last computed
    std::wstring file_path;        // the current file
};
