// load_cycle_host.exe up|down SAMPLES UNKNOWN GCID CYCLES
// load_cycle_host.exe exit SAMPLES UNKNOWN GCID
//
// A host that loads and unloads the add-in again and again, as one whose idle loop frees unused
// libraries does, with its own libraries (zq_client.dll, zq_data.dll, zq_nodeident.dll and the
// script runtime) loaded throughout. Each cycle: load Hollet.dll by path, make MainObj through
// DllGetClassObject, ask its IDispatch for its type information, open the script environment,
// Initialize, compute the sample's CID and query it (answered through the real queryd behind
// ZQ_QUERY_SERVER for "up", refused by a loopback port where nothing listens for "down"), close
// the environment, release MainObj, expect DllCanUnloadNow S_OK and FreeLibrary.
//
// It fails when an unloading leaves the process holding more than it did: a kernel handle (the
// handles after the last cycle against those after the first, by object type), or a reference to
// the add-in's or the client module's type information; and when the add-in's code, from its attach
// to its detach, calls out of kernel32, ntdll and the C runtime or loads or frees a library under
// the loader lock (loader_lock_watch.h); and when a heap of the process is found damaged after a
// cycle's teardown or after its unloading. With HOLLET_SHARED_LIBGCC set, the host holds that library
// (gcc's shared libgcc) throughout, as a host built with mingw-w64 gcc does.
//
// "exit" makes one cycle's objects up to the CID (MainObj, its type information, the object behind
// the script object connected to the client module), keeps them all and ends the process with
// ExitProcess(0): a detach at exit that ran the add-in's teardown would call out under the loader
// lock, and the watch's line on stderr fails the suite. (No query is left outstanding: an exit
// with one is the "exit" case of lifecycle_host.)
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include "Hollet.h"
#include "com/com_ptr.h"
#include "com/library_exports.h"
#include "com/unique_handle.h"
#include "handle_census.h"
#include "host_interfaces.h"
#include "loader_lock_watch.h"
#include "script_checks.h"
#include "thread_census.h"
#include "tests/support/heap_walk.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_folder.h"
#include "tests/support/utf8.h"
#include "zqlrt_host.h"

namespace {

int cycle = 0;  // the one under way, for messages

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "load_cycle_host: cycle %d: %s\n", cycle, what.c_str());
    fflush(stderr);
    ExitProcess(1);
}

void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

void run(lua_State* L, const std::string& chunk) { script_checks::run(L, chunk, fail); }

bool holds(lua_State* L, const std::string& condition) { return script_checks::holds(L, condition, fail); }

// A type information object of a type library, held here so that what others hold of it shows.
class type_info_references {
public:
    type_info_references(const std::wstring& library_path, const GUID& type) {
        com::com_ptr<ITypeLib> library;
        expect(SUCCEEDED(LoadTypeLibEx(library_path.c_str(), REGKIND_NONE, library.put())),
               "cannot load the type library of " + utf8(library_path));
        expect(SUCCEEDED(library->GetTypeInfoOfGuid(type, info_.put())),
               "no type information in " + utf8(library_path));
    }
    // References held by anyone but this object.
    long others() const {
        const ULONG with_one_more = info_->AddRef();
        info_->Release();
        return static_cast<long>(with_one_more) - 2;
    }

private:
    com::com_ptr<ITypeInfo> info_;
};

struct cycle_setting {
    std::string sample;
    bool server_up;
};

// What one cycle holds while the add-in is loaded.
struct loaded_addin {
    com::unique_module module;
    com::com_ptr<IHostAddin> main_obj;
    lua_State* environment = nullptr;
};

void load(loaded_addin& addin) {
    addin.module.reset(LoadLibraryW(beside_test(L"Hollet.dll").c_str()));
    expect(addin.module.is_valid(), "Hollet.dll does not load");
    expect(loader_lock_watch::watched_from_attach(addin.module.get()),
           "Hollet.dll's imports were not watched from its attach");
    expect(SUCCEEDED(com::create_from_library(addin.module.get(), CLSID_MainObj, IID_IHostAddin,
                                              addin.main_obj.put_void())) &&
               addin.main_obj,
           "no MainObj");

    com::com_ptr<IDispatch> dispatch;
    expect(SUCCEEDED(addin.main_obj->QueryInterface(IID_IDispatch, dispatch.put_void())), "no IDispatch");
    com::com_ptr<ITypeInfo> info;
    expect(dispatch->GetTypeInfo(0, 0, info.put()) == S_OK && info, "no type information");
    TYPEATTR* attr = nullptr;
    expect(SUCCEEDED(info->GetTypeAttr(&attr)), "no type attributes");
    const bool main_obj_type = IsEqualGUID(attr->guid, IID_IMainObj);
    info->ReleaseTypeAttr(attr);
    expect(main_obj_type, "the type information is not IMainObj's");

    addin.environment = ZQLRT_OpenDefaultEnv();
    expect(addin.environment, "no script environment");
    expect(addin.main_obj->Initialize(0) == S_OK, "Initialize failed");
}

// The first method call builds the object behind the script object, which connects to the client
// module.
void compute_cid(lua_State* L, const cycle_setting& setting) {
    lua_pushstring(L, setting.sample.c_str());
    lua_setglobal(L, "sample");
    run(L, R"(
        addin = _G["Velquin.Addin.Hollet"]
        assert(type(addin) == "userdata", "no script object")
        assert(#addin:calc_file_cid(sample) == 40, "calc_file_cid"))");
}

void query(lua_State* L, const cycle_setting& setting) {
    compute_cid(L, setting);
    run(L, R"(
        answers = {}
        cookie = addin:start_query_url(function(c, failed, link) answers[#answers + 1] = {c, failed} end)
        assert(cookie > 0, "the query was not posted"))");
}

// The add-in's and the client module's type information, each held by a slot of the add-in's
// while it is loaded.
struct add_in_type_information {
    type_info_references dispatch;
    type_info_references event;

    void expect_none_held(const std::string& when) const {
        expect(dispatch.others() == 0,
               "MainObj's type information is held " + when + " (" + std::to_string(dispatch.others()) + ")");
        expect(event.others() == 0,
               "the event's type information is held " + when + " (" + std::to_string(event.others()) + ")");
    }
};

// Every heap walked once the threads that came since before have ended: the client's workers,
// which leave as their channel closes, freeing their connections. Under the heap checker the
// cycling suites walk the heaps here, at these quiet moments, rather than at every operation
// (tests/lifecycle/CMakeLists.txt says why).
void expect_heaps_valid(const thread_census::ids& before, const std::string& when) {
    expect(thread_census::wait_for_the_rest(before, 60000),
           "a thread started in the cycle still runs a minute " + when);
    expect(every_heap_valid(), "a heap is damaged " + when);
}

void one_cycle(const cycle_setting& setting, const add_in_type_information& type_information) {
    const thread_census::ids before = thread_census::take();
    loaded_addin addin;
    load(addin);
    query(addin.environment, setting);
    expect(pump_until([&] { return holds(addin.environment, "#answers > 0"); }, 20000),
           "the query was never answered");
    run(addin.environment, std::string("assert(answers[1][1] == cookie and answers[1][2] == ") +
                               (setting.server_up ? "0" : "1") +
                               ", 'the answer is not what the server gives')");
    ZQLRT_CloseDefaultEnv();
    addin.main_obj.reset();
    // The last lock went: the teardown ran once, before anyone asked DllCanUnloadNow.
    type_information.expect_none_held("once the last lock went");
    expect_heaps_valid(before, "after the teardown");

    auto can_unload_now = com::find_can_unload_now(addin.module.get());
    expect(can_unload_now && can_unload_now() == S_OK, "DllCanUnloadNow does not answer S_OK");
    addin.module.reset();
    expect(!GetModuleHandleW(L"Hollet.dll"), "Hollet.dll is still loaded");
    expect_heaps_valid(before, "after the unload");
}

// The census once the handles that other threads close in their own time (a client worker's
// connection) are closed: taken until two readings 100 ms apart agree and, when before is given,
// show no more than it, for up to three seconds.
handle_census::counts settled_census(const handle_census::counts* before) {
    handle_census::counts now = handle_census::take();
    for (int i = 0; i < 30; ++i) {
        pump_for(100);
        handle_census::counts again = handle_census::take();
        const bool steady = again == now;
        now = std::move(again);
        if (steady && (!before || handle_census::total(now) <= handle_census::total(*before))) break;
    }
    return now;
}

int cycles(const cycle_setting& setting, int count) {
    const add_in_type_information type_information{
        type_info_references(beside_test(L"Hollet.dll"), IID_IMainObj),
        type_info_references(beside_test(L"zq_client.dll"), DIID__IZqQueueClientEvents)};
    expect(loader_lock_watch::watch_type_library_methods(beside_test(L"Hollet.dll").c_str()),
           "cannot watch the type library's methods");
    expect(loader_lock_watch::watch_loads_of(L"Hollet.dll"), "cannot watch Hollet.dll's loads");

    handle_census::counts first;
    for (int i = 1; i <= count; ++i) {
        cycle = i;
        one_cycle(setting, type_information);
        type_information.expect_none_held("after cycle " + std::to_string(i));
        if (i == 1) first = settled_census(nullptr);
    }
    const handle_census::counts last = settled_census(&first);
    printf("handles after cycle 1: %ld, after cycle %d: %ld (%s)\n", handle_census::total(first), count,
           handle_census::total(last), handle_census::differences(first, last).c_str());
    printf("calls watched: %ld, of them out of a detach: %ld\n", loader_lock_watch::calls_seen(),
           loader_lock_watch::calls_under_lock());
    fflush(stdout);
    expect(loader_lock_watch::calls_seen() > 0, "the watch saw no call at all");
    expect(loader_lock_watch::calls_under_lock() == 0,
           "the add-in called out under the loader lock: " + loader_lock_watch::first_call_under_lock());
    expect(handle_census::total(last) <= handle_census::total(first),
           "handles leaked over " + std::to_string(count - 1) +
               " loads: " + handle_census::differences(first, last));
    return 0;
}

[[noreturn]] void exit_loaded(const cycle_setting& setting) {
    expect(loader_lock_watch::watch_type_library_methods(beside_test(L"Hollet.dll").c_str()),
           "cannot watch the type library's methods");
    expect(loader_lock_watch::watch_loads_of(L"Hollet.dll"), "cannot watch Hollet.dll's loads");
    auto* addin = new loaded_addin;  // never released: the process ends with it
    load(*addin);
    compute_cid(addin->environment, setting);
    const long before = loader_lock_watch::calls_seen();
    addin->main_obj->Initialize(0);  // its call into the runtime goes through the watch
    expect(loader_lock_watch::calls_seen() > before, "the watch saw no call from Hollet.dll");
    fflush(stdout);
    ExitProcess(0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (!((argc == 6 && (mode == L"up" || mode == L"down")) || (argc == 5 && mode == L"exit"))) {
        fputs(
            "usage: load_cycle_host.exe up|down SAMPLES UNKNOWN GCID CYCLES\n"
            "       load_cycle_host.exe exit SAMPLES UNKNOWN GCID\n",
            stderr);
        return 2;
    }
    const cycle_setting setting{utf8(argv[2]) + "\\sample one.bin", mode != L"down"};
    // A port where nothing listens: every query is refused at once.
    if (mode == L"down") SetEnvironmentVariableW(L"ZQ_QUERY_SERVER", L"127.0.0.1:9");
    expect(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)), "COM could not be initialised");

    // The host's libraries, by full path, held for the whole run as a host holds them.
    com::unique_module client(LoadLibraryW(beside_test(L"zq_client.dll").c_str()));
    com::unique_module data(LoadLibraryW(beside_test(L"zq_data.dll").c_str()));
    com::unique_module nodeident(LoadLibraryW(beside_test(L"zq_nodeident.dll").c_str()));
    expect(client && data && nodeident, "the host's libraries do not load");
    // A host built with mingw-w64 gcc has gcc's shared libgcc loaded as well.
    com::unique_module shared_libgcc;
    wchar_t libgcc_path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"HOLLET_SHARED_LIBGCC", libgcc_path, MAX_PATH)) {
        shared_libgcc.reset(LoadLibraryW(libgcc_path));
        expect(shared_libgcc.is_valid(), "the shared libgcc does not load");
    }

    if (mode == L"exit") exit_loaded(setting);
    const int count = _wtoi(argv[5]);
    expect(count >= 2, "at least two cycles");
    const int status = cycles(setting, count);
    CoUninitialize();
    return status;
}
