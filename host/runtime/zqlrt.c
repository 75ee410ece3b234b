/*
 * The runtime's own functions beside the Lua API: the default environment, global objects and
 * the protected call used for script callbacks.
 */
#include <string.h>
#include <wchar.h>

#include "zqlrt_host.h"
#include "lualib.h"

static lua_State* default_env;
static wchar_t last_context[128];
static int has_context;
static int registrations;

/* The default environment's allocator: the standard one, with a failure that tests can arm. An
   armed failure refuses the n-th request for more memory counted from the arming; shrinking and
   freeing never fail, as Lua requires. */
static lua_Alloc standard_alloc;
static void* standard_ud;
static long allocations_left;    /* requests until the armed one; 0 when nothing is armed */
static long allocations_counted; /* requests since the arming */
static int allocation_failed;

static void* test_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    (void)ud;
    if (nsize > osize && allocations_left > 0) {
        ++allocations_counted;
        if (--allocations_left == 0) {
            allocation_failed = 1;
            return NULL;
        }
    }
    return standard_alloc(standard_ud, ptr, osize, nsize);
}

lua_State* ZQLRT_OpenDefaultEnv(void) {
    if (!default_env) {
        default_env = luaL_newstate();
        if (default_env) {
            standard_alloc = lua_getallocf(default_env, &standard_ud);
            lua_setallocf(default_env, test_alloc, NULL);
            luaL_openlibs(default_env);
        }
    }
    return default_env;
}

void ZQLRT_FailAllocationsAfter(long n) {
    allocations_left = n > 0 ? n : 0;
    allocations_counted = 0;
    allocation_failed = 0;
}

int ZQLRT_AllocationFailed(long* counted) {
    if (counted) *counted = allocations_counted;
    return allocation_failed;
}

void ZQLRT_CloseDefaultEnv(void) {
    if (default_env) {
        lua_close(default_env);
        default_env = NULL;
    }
}

void* ZQLRT_GetEnv(void* reserved) {
    (void)reserved;
    return default_env;
}

/* A registered object is a userdata whose first word is the pointer the getter returned, with the
   metatable registered under the class name; its __index is the method table. */
static int register_global_obj(lua_State* L) {
    const GlobalObjDesc* desc = (const GlobalObjDesc*)lua_touserdata(L, 1);
    const GlobalObjMethod* m;
    void** block;

    luaL_newmetatable(L, desc->class_name);
    lua_newtable(L);
    for (m = desc->methods; m && m->name; ++m) {
        lua_pushcfunction(L, m->function);
        lua_setfield(L, -2, m->name);
    }
    lua_setfield(L, -2, "__index");

    block = (void**)lua_newuserdata(L, sizeof(void*));
    *block = desc->get_object ? desc->get_object(desc->context) : NULL;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, desc->global_name);
    return 0;
}

/* Runs protected: the caller is the add-in, whose frames a memory error must not cross. 0 when the
   object could not be published. */
int ZQLRT_RegisterGlobalObj(void* env, GlobalObjDesc desc) {
    lua_State* L = (lua_State*)env;
    int top;

    ++registrations;
    if (!L || !desc.global_name || !desc.class_name) return 0;
    top = lua_gettop(L);
    if (lua_cpcall(L, register_global_obj, &desc) != 0) {
        lua_settop(L, top);
        return 0;
    }
    lua_settop(L, top);
    return 1;
}

int ZQLRT_LuaCall(lua_State* L, int nargs, int nresults, const wchar_t* context) {
    if (context) {
        wcsncpy(last_context, context, sizeof last_context / sizeof last_context[0] - 1);
        has_context = 1;
    }
    return lua_pcall(L, nargs, nresults, 0);
}

const wchar_t* ZQLRT_LastCallContext(void) { return has_context ? last_context : NULL; }

int ZQLRT_RegistrationCount(void) { return registrations; }
