#include "tool_object.h"

CToolObject::CToolObject() = default;

CToolObject::~CToolObject() = default;

int32_t CToolObject::start_query_url(lua_State*, int) { return 0; }

void CToolObject::cancel(int32_t) {}
