// content_device_probe.dll: what the device suite needs beside the add-in, loaded by a script with
// package.loadlib(path, "luaopen_content_device_probe"): a named pipe that never answers, and a
// watchdog that ends the process, saying which call never returned, rather than let the suite
// hang.
#include <windows.h>
#include <process.h>
#include <cstdio>
#include <string>
#include "host/runtime/runtime_api.h"

namespace {

// Server ends enough for every client open of the suite; none of them ever writes, so a client
// that reads waits for good.
constexpr int pipe_instances = 16;

// probe.pipe() makes the pipe (once) and returns its name.
int probe_pipe(lua_State* L) {
    static char name[64];
    if (!name[0]) {
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\hollet-devices-%lu", GetCurrentProcessId());
        for (int i = 0; i < pipe_instances; ++i) {
            HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                             PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
            if (server == INVALID_HANDLE_VALUE)
                return luaL_error(L, "no pipe: error %d", int(GetLastError()));
            // Kept open until the process ends.
        }
    }
    lua_pushstring(L, name);
    return 1;
}

struct watch {
    HANDLE done = nullptr;
    HANDLE thread = nullptr;
    DWORD seconds = 0;
    std::string what;
};

watch* current = nullptr;

unsigned __stdcall watch_over(void* p) {
    const watch& w = *static_cast<watch*>(p);
    if (WaitForSingleObject(w.done, w.seconds * 1000) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "%s did not return within %lu s\n", w.what.c_str(), w.seconds);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 70);
    }
    return 0;
}

// probe.watch(seconds, what): the process ends with status 70 unless probe.unwatch() comes first.
int probe_watch(lua_State* L) {
    const lua_Integer seconds = luaL_checkinteger(L, 1);
    const char* what = luaL_checkstring(L, 2);
    if (current) return luaL_error(L, "a watch is already on");
    auto* w = new watch;
    w->seconds = static_cast<DWORD>(seconds);
    w->what = what;
    w->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    w->thread =
        w->done ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, watch_over, w, 0, nullptr)) : nullptr;
    if (!w->thread) {
        if (w->done) CloseHandle(w->done);
        delete w;
        return luaL_error(L, "the watchdog could not start");
    }
    current = w;
    return 0;
}

int probe_unwatch(lua_State* L) {
    if (!current) return luaL_error(L, "no watch is on");
    SetEvent(current->done);
    WaitForSingleObject(current->thread, INFINITE);
    CloseHandle(current->thread);
    CloseHandle(current->done);
    delete current;
    current = nullptr;
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int luaopen_content_device_probe(lua_State* L) {
    const luaL_Reg functions[] = {
        {"pipe", probe_pipe},
        {"watch", probe_watch},
        {"unwatch", probe_unwatch},
        {nullptr, nullptr},
    };
    lua_newtable(L);
    luaL_register(L, nullptr, functions);
    return 1;
}
