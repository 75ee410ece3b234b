#include "script_methods.h"
#include "query/tool_object.h"

namespace content {

bool calc_file_cid(CToolObject&, const char*, std::string&) { return false; }

int64_t file_size_for_script(const char*) { return -1; }

}  // namespace content
