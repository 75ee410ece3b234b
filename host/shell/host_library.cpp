/*
 * Builds the "host" table through which scripts drive and observe the host program. Functions that
 * need the host's own state reach it through a pointer stored as their first upvalue; the others
 * work from their arguments, the runtime or the system. The waiting functions alternate between
 * dispatching window messages and sleeping until more input comes, so windows on this thread stay
 * responsive while a script waits.
 */
#include "host_library.h"
#include <windows.h>
#include "allocation_failures.h"
#include "process_figures.h"
#include "zqlrt_host.h"

namespace {

void dispatch_waiting_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Waits up to ms for a message or other input to arrive.
void wait_for_input(DWORD ms) { MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT); }

// The deadline is fixed once, so time spent in message handlers counts towards ms. Messages are
// dispatched before the clock is checked, so even 0 ms gives one full round.
void pump_for(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        dispatch_waiting_messages();
        ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        wait_for_input(static_cast<DWORD>(end - now));
    }
}

// Valid only inside closures made with the controls pointer as upvalue 1, as open_host_library
// does for its second list.
host_controls* controls_of(lua_State* L) {
    return static_cast<host_controls*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int host_pump(lua_State* L) {
    lua_Number ms = luaL_optnumber(L, 1, 0);
    pump_for(ms > 0 ? static_cast<DWORD>(ms) : 0);
    return 0;
}

// host.run_until(fn, ms): pumps until fn() is true or ms have passed; whether it became true.
// fn is asked again right after each round of messages, so an answer is seen as it arrives.
int host_run_until(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_Number ms = luaL_checknumber(L, 2);
    const ULONGLONG end = GetTickCount64() + (ms > 0 ? static_cast<ULONGLONG>(ms) : 0);
    for (;;) {
        dispatch_waiting_messages();
        // lua_call consumes the function it calls, so a copy is pushed and the original stays at
        // index 1 for the next round. The pop below keeps the stack level however many rounds run.
        // An error raised by fn is not caught here and ends the wait.
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        bool done = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (done) {
            lua_pushboolean(L, 1);
            return 1;
        }
        // The deadline is tested after fn, so fn is asked at least once, and a true answer counts
        // even when it comes late.
        ULONGLONG now = GetTickCount64();
        if (now >= end) {
            lua_pushboolean(L, 0);
            return 1;
        }
        // At most 10 ms at a time: fn may also wait for something other than a message.
        wait_for_input(static_cast<DWORD>(end - now < 10 ? end - now : 10));
    }
}

int host_initialize_addin(lua_State* L) {
    host_controls* c = controls_of(L);
    // The script gets -1 when no initializer is set.
    lua_pushnumber(L, c->initialize_addin ? c->initialize_addin() : -1);
    return 1;
}

int host_addin_source(lua_State* L) {
    lua_pushstring(L, controls_of(L)->addin_source);
    return 1;
}

int host_registrations(lua_State* L) {
    lua_pushinteger(L, ZQLRT_RegistrationCount());
    return 1;
}

int host_last_call_context(lua_State* L) {
    const wchar_t* context = ZQLRT_LastCallContext();
    // Before the first call there is no context, and the script receives no value at all.
    if (!context) return 0;
    char text[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, context, -1, text, sizeof text - 1, nullptr, nullptr);
    lua_pushstring(L, text);
    return 1;
}

// Milliseconds from a monotonic high-resolution clock, for measuring.
int host_clock(lua_State* L) {
    // The frequency is constant while the system runs, so it is queried on the first call only. At
    // 10,000,000 ticks a second, for example, 25,000 ticks come out as 2.5 ms.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    lua_pushnumber(
        L, static_cast<lua_Number>(now.QuadPart) * 1000.0 / static_cast<lua_Number>(frequency.QuadPart));
    return 1;
}

int host_sleep(lua_State* L) {
    // Unlike pump, this blocks the thread without dispatching messages.
    Sleep(static_cast<DWORD>(luaL_checknumber(L, 1)));
    return 0;
}

}  // namespace

// The closures keep the bare controls pointer, so controls must outlive any use of them by
// scripts.
void open_host_library(lua_State* L, host_controls* controls) {
    const luaL_Reg plain[] = {
        {"pump", host_pump},
        {"run_until", host_run_until},
        {"fail_allocations_after", host_fail_allocations_after},
        {"process_figures", host_process_figures},
        {"registrations", host_registrations},
        {"last_call_context", host_last_call_context},
        {"sleep", host_sleep},
        {"clock", host_clock},
        {nullptr, nullptr},
    };
    luaL_register(L, "host", plain);
    const luaL_Reg with_controls[] = {
        {"initialize_addin", host_initialize_addin},
        {"addin_source", host_addin_source},
        {nullptr, nullptr},
    };
    // luaL_register left the host table on top of the stack; each closure is pushed above it,
    // which puts the table at -2 for lua_setfield. The final pop removes the table.
    for (const luaL_Reg* r = with_controls; r->name; ++r) {
        lua_pushlightuserdata(L, controls);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, -2, r->name);
    }
    lua_pop(L, 1);
}
