// The six methods of the script object, in the Lua 5.1 calling convention.
#pragma once
#include "host/runtime/runtime_api.h"

namespace script {

int calc_file_cid(lua_State* L);
int start_query_url(lua_State* L);
int cancel(lua_State* L);
int FileDialog(lua_State* L);
int Save(lua_State* L);
int GetFileSize(lua_State* L);

}  // namespace script
