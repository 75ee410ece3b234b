// The honest floor for bench/query/run: the least a Windows program does for the same sequential
// queries when it takes the steps the host's path takes. The UI thread hands each request to a
// worker thread, which exchanges it over one kept-alive connection (kept_connection.h) and posts a
// message to a hidden window of the UI thread; that window's procedure calls one Lua function
// with the answer's first 100 bytes, through the host's own script runtime, and hands over the next
// request. A query's time runs from its hand-over to the end of its Lua call.
// Prints: count total_ms p50_ms p99_ms.
//   honest_floor HOST PORT CID COUNT
#include <winsock2.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "com/unique_handle.h"
#include "kept_connection.h"
#include "query_figures.h"
#include "runtime_api.h"
#include "sample_request.h"

namespace {

constexpr UINT wm_answer = WM_APP + 1;
constexpr size_t lua_text_bytes = 100;
const wchar_t window_class[] = L"honest_floor.answers";

const char script[] =
    "function on_answer(text) heard = text end\n"
    "function heard_bytes() return heard and #heard or 0 end\n";

struct lua_closer {
    void operator()(lua_State* L) const { lua_close(L); }
};
using unique_lua = std::unique_ptr<lua_State, lua_closer>;

struct window_traits {
    using type = HWND;
    static type invalid() noexcept { return nullptr; }
    static bool close(type window) noexcept { return DestroyWindow(window) != FALSE; }
};
using unique_window = com::unique_any<window_traits>;

// The one request and the one answer that pass between the UI thread and the worker, under a
// critical section and a condition variable, as the client module's own channel passes them.
class handoff {
public:
    handoff() {
        InitializeCriticalSection(&lock_);
        InitializeConditionVariable(&ready_);
    }
    handoff(const handoff&) = delete;
    handoff& operator=(const handoff&) = delete;
    ~handoff() { DeleteCriticalSection(&lock_); }

    void give_request() { set(request_waiting_); }
    void stop() { set(stopping_); }

    // Waits for the next request; false once stopped.
    bool take_request() {
        EnterCriticalSection(&lock_);
        while (!request_waiting_ && !stopping_) SleepConditionVariableCS(&ready_, &lock_, INFINITE);
        const bool go = !stopping_;
        request_waiting_ = false;
        LeaveCriticalSection(&lock_);
        return go;
    }

    void give_answer(bool ok, std::string& body) {
        EnterCriticalSection(&lock_);
        answered_ok_ = ok;
        answer_.swap(body);
        LeaveCriticalSection(&lock_);
    }

    // The answer's body, and whether the exchange worked.
    bool take_answer(std::string& body) {
        EnterCriticalSection(&lock_);
        const bool ok = answered_ok_;
        body.swap(answer_);
        LeaveCriticalSection(&lock_);
        return ok;
    }

private:
    void set(bool& flag) {
        EnterCriticalSection(&lock_);
        flag = true;
        WakeConditionVariable(&ready_);
        LeaveCriticalSection(&lock_);
    }

    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE ready_;
    bool request_waiting_ = false;
    bool stopping_ = false;
    bool answered_ok_ = false;
    std::string answer_;
};

// The run: the worker's connection and the UI thread's side.
struct floor_run {
    floor_run(const char* host, const char* port, const std::string& body, int queries)
        : connection(host, port), request(connection.request_for(body)), count(queries), times(queries) {}

    kept_connection connection;  // the worker's alone
    const std::string request;
    const int count;
    handoff passing;

    HWND window = nullptr;  // owned by run_queries
    lua_State* L = nullptr;
    int on_answer = LUA_NOREF;  // the Lua function, held in the registry as the add-in holds one
    int sent = 0;
    double handed_over = 0;
    std::vector<double> times;
    bool failed = false;

    void hand_over() {
        ++sent;
        handed_over = now_ms();
        passing.give_request();
    }
};

DWORD WINAPI worker_main(void* param) {
    auto& run = *static_cast<floor_run*>(param);
    std::string body;
    while (run.passing.take_request()) {
        const bool ok = run.connection.exchange(run.request, body);
        run.passing.give_answer(ok, body);
        PostMessageW(run.window, wm_answer, 0, 0);
    }
    return 0;
}

// One answer on the UI thread: its Lua call, its time, then the next request or the end.
void on_answer(floor_run& run) {
    std::string answer;
    const bool ok = run.passing.take_answer(answer);
    if (!ok || answer.size() < lua_text_bytes) {
        if (ok)
            std::fprintf(stderr, "honest_floor: answer %d has fewer than %u bytes\n", run.sent,
                         static_cast<unsigned>(lua_text_bytes));
        else
            std::fprintf(stderr, "query %d failed\n", run.sent);
        run.failed = true;
        PostQuitMessage(1);
        return;
    }
    lua_rawgeti(run.L, LUA_REGISTRYINDEX, run.on_answer);
    lua_pushlstring(run.L, answer.data(), lua_text_bytes);
    if (ZQLRT_LuaCall(run.L, 1, 0, nullptr) != 0) {
        std::fprintf(stderr, "honest_floor: %s\n", lua_tostring(run.L, -1));
        run.failed = true;
        PostQuitMessage(1);
        return;
    }
    run.times[static_cast<size_t>(run.sent - 1)] = now_ms() - run.handed_over;
    if (run.sent == run.count) {
        PostQuitMessage(0);
        return;
    }
    run.hand_over();
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* run = reinterpret_cast<floor_run*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (run && message == wm_answer) {
        on_answer(*run);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

unique_window create_answer_window(floor_run& run) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = window_class;
    if (!RegisterClassExW(&wc)) return unique_window();
    unique_window window(
        CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr));
    if (window) SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&run));
    return window;
}

// The whole run once Winsock is up; the process's exit status.
int run_queries(const char* host, const char* port, const char* cid, int count) {
    floor_run run(host, port, wire_sample::request_for(cid).dump(), count);
    unique_lua lua(luaL_newstate());
    if (!lua || luaL_loadstring(lua.get(), script) != 0 || lua_pcall(lua.get(), 0, 0, 0) != 0) {
        std::fprintf(stderr, "honest_floor: the Lua state could not be made\n");
        return 1;
    }
    run.L = lua.get();
    lua_getglobal(run.L, "on_answer");
    run.on_answer = luaL_ref(run.L, LUA_REGISTRYINDEX);
    const unique_window window = create_answer_window(run);
    run.window = window.get();
    if (!window) {
        std::fprintf(stderr, "honest_floor: no window (error %lu)\n", GetLastError());
        return 1;
    }
    com::unique_handle worker(CreateThread(nullptr, 0, worker_main, &run, 0, nullptr));
    if (!worker) {
        std::fprintf(stderr, "honest_floor: no worker (error %lu)\n", GetLastError());
        return 1;
    }

    const double started = now_ms();
    run.hand_over();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    const double total = now_ms() - started;

    run.passing.stop();
    WaitForSingleObject(worker.get(), INFINITE);
    if (run.failed) return 1;

    lua_getglobal(run.L, "heard_bytes");
    if (lua_pcall(run.L, 0, 1, 0) != 0 ||
        lua_tointeger(run.L, -1) != static_cast<lua_Integer>(lua_text_bytes)) {
        std::fprintf(stderr, "honest_floor: the Lua function did not hear the answers\n");
        return 1;
    }
    print_figures(run.times, total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: honest_floor HOST PORT CID COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[4]);
    if (count <= 0) {
        std::fprintf(stderr, "honest_floor: COUNT must be a positive number\n");
        return 2;
    }
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
    const int status = run_queries(argv[1], argv[2], argv[3], count);
    WSACleanup();
    return status;
}
