/*
 * The runtime's side towards the host program: making and ending the default environment.
 * Add-ins never call these.
 */
#ifndef HOLLET_ZQLRT_HOST_H
#define HOLLET_ZQLRT_HOST_H

#include "runtime_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the default environment (a Lua state with the standard libraries) if there is none. */
ZQLRT_API lua_State* ZQLRT_OpenDefaultEnv(void);

/* Closes the default environment; ZQLRT_GetEnv answers null afterwards. */
ZQLRT_API void ZQLRT_CloseDefaultEnv(void);

/* Arms the default environment's allocator: the n-th allocation from now fails, once; n <= 0
   disarms it. Only requests for more memory count. */
ZQLRT_API void ZQLRT_FailAllocationsAfter(long n);

/* Whether the armed allocation was refused; *counted (if given) receives the number of
   allocations made since the arming. */
ZQLRT_API int ZQLRT_AllocationFailed(long* counted);

/* The context name of the latest ZQLRT_LuaCall, or null before the first. */
ZQLRT_API const wchar_t* ZQLRT_LastCallContext(void);

/* How many times ZQLRT_RegisterGlobalObj has been called. */
ZQLRT_API int ZQLRT_RegistrationCount(void);

#ifdef __cplusplus
}
#endif

#endif
