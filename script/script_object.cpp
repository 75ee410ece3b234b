#include "script_object.h"
#include <new>
#include <utility>
#include "arguments.h"
#include "bindings.h"
#include "environment_anchor.h"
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
    // The environment holds the module before it can reach any of its functions.
    if (!script::anchor_environment(static_cast<lua_State*>(env))) return 0;
    const GlobalObjDesc desc = {GetToolObject,      nullptr, script::global_name,
                                script::class_name, methods, nullptr};
    ZQLRT_RegisterGlobalObj(env, desc);
    return 1;
}

namespace {

// The object lives in storage of the module's own, at one address, from the first GetToolObject
// until release_tool_object. Nothing destroys it when the module unloads: that runs under the
// loader lock, where its teardown (which calls into the host's libraries and frees them) must not.
alignas(CToolObject) unsigned char tool_storage[sizeof(CToolObject)];
CToolObject* tool = nullptr;

}  // namespace

// A constructor that throws leaves the object unbuilt for the next call.
void* GetToolObject(void*) {
    if (!tool) {
        try {
            tool = new (tool_storage) CToolObject();
        } catch (...) {
            return nullptr;
        }
    }
    return tool;
}

CToolObject* script::built_tool_object() { return tool; }

void script::release_tool_object() {
    if (CToolObject* built = std::exchange(tool, nullptr)) built->~CToolObject();
}
