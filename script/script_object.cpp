#include "script_object.h"
#include <new>
#include "bindings.h"
#include "arguments.h"
#include "query/tool_object.h"

// The object's methods (script/bindings.cpp); the runtime copies the table when it registers them.
static const GlobalObjMethod methods[] = {
    {"calc_file_cid", script::calc_file_cid, nullptr},
    {"start_query_url", script::start_query_url, nullptr},
    {"cancel", script::cancel, nullptr},
    {"FileDialog", script::FileDialog, nullptr},
    {"Save", script::Save, nullptr},
    {"GetFileSize", script::GetFileSize, nullptr},
    {nullptr, nullptr, nullptr},
};

int RegisterScriptObject(void* env) {
    if (!env) return 0;
    const GlobalObjDesc desc = {GetToolObject,      nullptr, script::global_name,
                                script::class_name, methods, nullptr};
    ZQLRT_RegisterGlobalObj(env, desc);
    return 1;
}

// A function-local static: built on first use, destroyed at module unload before every
// module-level object. A constructor that throws leaves it unbuilt for the next call.
void* GetToolObject(void*) {
    try {
        static CToolObject tool;
        return &tool;
    } catch (...) {
        return nullptr;
    }
}
