/*
 * What the add-in uses of the host's script runtime, ZQLuaRuntime.dll: the Lua 5.1 API and three
 * functions of the runtime's own. The add-in imports the runtime by name; the stand-in runtime
 * is built against this same declaration, and the host program includes it too.
 */
#ifndef HOLLET_RUNTIME_API_H
#define HOLLET_RUNTIME_API_H

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#include "lua.h"
#include "lauxlib.h"

#ifdef ZQLRT_BUILDING
#define ZQLRT_API __declspec(dllexport)
#else
#define ZQLRT_API __declspec(dllimport)
#endif

typedef void* (*GlobalObjGetter)(void* context);

/* One method of a registered object; the table ends with an entry whose fields are all null. */
typedef struct GlobalObjMethod {
    const char* name;
    lua_CFunction function;
    void* spare;
} GlobalObjMethod;

/* The registration record, handed over by value. */
typedef struct GlobalObjDesc {
    GlobalObjGetter get_object;
    void* context;
    const char* global_name;
    const char* class_name;
    const GlobalObjMethod* methods;
    void* spare;
} GlobalObjDesc;

/* The host's default script environment for a null argument; null when there is none. */
ZQLRT_API void* ZQLRT_GetEnv(void* reserved);

/* Publishes an object under desc.global_name; the runtime copies the record and the table. */
ZQLRT_API int ZQLRT_RegisterGlobalObj(void* env, GlobalObjDesc desc);

/* Protected call of the function below the nargs arguments on top of L's stack; 0 on success,
   otherwise the error message is on top of the stack. */
ZQLRT_API int ZQLRT_LuaCall(lua_State* L, int nargs, int nresults, const wchar_t* context);

#ifdef __cplusplus
}
#endif

#endif
