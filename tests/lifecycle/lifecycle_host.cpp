// lifecycle_host.exe STEP SAMPLES UNKNOWN GCID
//
// A host that lives with the add-in as a download manager does: real COM (the class registered in
// the build's prefix, CoCreateInstance, CoFreeUnusedLibrariesEx from an idle loop), the host's
// script runtime, and a real queryd behind the client module (ZQ_QUERY_SERVER). STEP is the part
// of the host's life around the add-in's calls:
//   release  MainObj released after Initialize, unused libraries freed: the script object answers
//   close    the environment closed with a query outstanding, answers pumped: the module unloads
//            once nothing holds it, and loads and answers again
//   reload   the environment closed and a new one opened and initialised: the new one's query is
//            answered, the old one's answer reaches nobody
//   exit     ExitProcess with queries outstanding: the status is the host's own
// SAMPLES is the indexed folder holding "sample one.bin", UNKNOWN a folder of nobody's, GCID the
// sample's. Each link is printed as "link: ..." with "expect: ..." lines for the wrapper to check.
#include <windows.h>
#include <objbase.h>
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Hollet.h"
#include "com/com_ptr.h"
#include "com/library_exports.h"
#include "com/unique_handle.h"
#include "host_interfaces.h"
#include "script_checks.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_folder.h"
#include "tests/support/utf8.h"
#include "zqlrt_host.h"

namespace {

std::string sample_gcid;

// Registers the Hollet.dll beside this program for the run, through its own exports.
class registration {
public:
    registration() { registered_ = call("DllRegisterServer") == S_OK; }
    ~registration() { undo(); }
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;
    bool registered() const { return registered_; }
    void undo() {
        if (std::exchange(registered_, false)) call("DllUnregisterServer");
    }

private:
    static HRESULT call(const char* name) {
        com::unique_module module(LoadLibraryW(beside_test(L"Hollet.dll").c_str()));
        auto entry = module ? reinterpret_cast<HRESULT(WINAPI*)()>(
                                  reinterpret_cast<void*>(GetProcAddress(module.get(), name)))
                            : nullptr;
        return entry ? entry() : E_FAIL;
    }
    bool registered_ = false;
};

registration* the_registration = nullptr;

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "lifecycle_host: %s\n", what.c_str());
    fflush(stderr);
    if (the_registration) the_registration->undo();
    ExitProcess(1);
}

void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// What COM does for a host's idle loop; twice, as such a loop calls it again and again.
void free_unused_libraries() {
    CoFreeUnusedLibrariesEx(0, 0);
    CoFreeUnusedLibrariesEx(0, 0);
}

HMODULE loaded_addin() { return GetModuleHandleW(L"Hollet.dll"); }

HRESULT can_unload_now() {
    HMODULE module = loaded_addin();
    expect(module, "Hollet.dll is not loaded");
    auto ask = com::find_can_unload_now(module);
    expect(ask, "no DllCanUnloadNow");
    return ask();
}

com::com_ptr<IHostAddin> create_addin() {
    com::com_ptr<IHostAddin> addin;
    const HRESULT hr =
        CoCreateInstance(CLSID_MainObj, nullptr, CLSCTX_INPROC_SERVER, IID_IHostAddin, addin.put_void());
    expect(SUCCEEDED(hr) && addin, "CoCreateInstance of MainObj failed");
    expect(addin->Initialize(0) == S_OK, "Initialize failed");
    return addin;
}

// The host's default environment, with the helpers its checks are written in.
lua_State* open_environment(const std::string& samples, const std::string& unknown) {
    lua_State* L = ZQLRT_OpenDefaultEnv();
    expect(L, "no script environment");
    lua_pushstring(L, (samples + "\\sample one.bin").c_str());
    lua_setglobal(L, "sample");
    lua_pushstring(L, (unknown + "\\lifecycle lines.txt").c_str());
    lua_setglobal(L, "lines_file");
    return L;
}

void run(lua_State* L, const std::string& chunk) { script_checks::run(L, chunk, fail); }

bool holds(lua_State* L, const std::string& condition) { return script_checks::holds(L, condition, fail); }

// Pumps until the script condition holds or ms have passed; whether it holds.
bool pump_until_holds(lua_State* L, const std::string& condition, DWORD ms) {
    return pump_until([&] { return holds(L, condition); }, ms);
}

// Every method but the dialog, then a query for the sample whose answer is printed for the check.
void use_every_method(lua_State* L) {
    run(L, R"(
        addin = _G["Velquin.Addin.Hollet"]
        assert(type(addin) == "userdata", "no script object")
        assert(#addin:calc_file_cid(sample) == 40, "calc_file_cid")
        assert(addin:GetFileSize(sample) == 100000, "GetFileSize")
        assert(addin:Save(lines_file, {"one", "two"}) == 1, "Save")
        local f = assert(io.open(lines_file, "rb"))
        assert(f:read("*a") == "one\r\ntwo\r\n", "what Save wrote")
        f:close()
        os.remove(lines_file)
        addin:cancel(0)
        answers = {}
        cookie = addin:start_query_url(function(c, failed, link) answers[#answers + 1] = {c, failed, link} end)
        assert(cookie > 0, "the query was not posted"))");
}

void expect_answered(lua_State* L) {
    expect(pump_until_holds(L, "#answers > 0", 20000), "the query was never answered");
    pump_for(300);  // room for an answer that should not come
    run(L, R"(
        assert(#answers == 1, "answers: " .. #answers)
        local a = answers[1]
        assert(a[1] == cookie and a[2] == 0, "answer " .. tostring(a[1]) .. " " .. tostring(a[2]))
        io.write("link: ", a[3], "\n")
        io.flush())");
    printf("expect: name: sample one.bin\nexpect: size: 100000\nexpect: gcid: %s\nexpect: tid: ok\n",
           sample_gcid.c_str());
    fflush(stdout);
}

void expect_unloaded() {
    expect(can_unload_now() == S_OK, "DllCanUnloadNow does not answer S_OK once nothing holds the module");
    free_unused_libraries();
    expect(!loaded_addin(), "the module was not unloaded");
}

void step_release(const std::string& samples, const std::string& unknown) {
    lua_State* L = open_environment(samples, unknown);
    create_addin().reset();
    free_unused_libraries();
    expect(loaded_addin(), "the module was unloaded while its script object lives");
    expect(can_unload_now() == S_FALSE, "DllCanUnloadNow answers S_OK while an environment holds the object");
    use_every_method(L);
    expect_answered(L);
    ZQLRT_CloseDefaultEnv();
    expect_unloaded();
}

void step_close(const std::string& samples, const std::string& unknown) {
    // The host keeps MainObj: the object behind the script object stays, and the answer comes.
    lua_State* L = open_environment(samples, unknown);
    com::com_ptr<IHostAddin> addin = create_addin();
    use_every_method(L);
    ZQLRT_CloseDefaultEnv();
    pump_for(1500);
    expect(can_unload_now() == S_FALSE, "DllCanUnloadNow answers S_OK while MainObj lives");
    addin.reset();
    expect_unloaded();

    // Loaded again, it answers again; closed at once with MainObj gone, it lets go of everything.
    L = open_environment(samples, unknown);
    create_addin().reset();
    use_every_method(L);
    expect_answered(L);
    run(L, "assert(addin:start_query_url(function() end) > 0)");
    ZQLRT_CloseDefaultEnv();
    pump_for(1500);
    expect_unloaded();
}

void step_reload(const std::string& samples, const std::string& unknown) {
    lua_State* L = open_environment(samples, unknown);
    com::com_ptr<IHostAddin> addin = create_addin();
    use_every_method(L);
    ZQLRT_CloseDefaultEnv();

    L = open_environment(samples, unknown);
    expect(addin->Initialize(0) == S_OK, "Initialize in the new environment failed");
    use_every_method(L);
    expect_answered(L);
    addin.reset();
    ZQLRT_CloseDefaultEnv();
    expect_unloaded();
}

void step_exit(const std::string& samples, const std::string& unknown) {
    lua_State* L = open_environment(samples, unknown);
    create_addin().reset();
    use_every_method(L);
    run(L, "for _ = 1, 3 do assert(addin:start_query_url(function() end) > 0) end");
    the_registration->undo();
    fflush(stdout);
    ExitProcess(0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        fputs("usage: lifecycle_host.exe release|close|reload|exit SAMPLES UNKNOWN GCID\n", stderr);
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // the wrapper reads the lines as they are
    const std::wstring step = argv[1];
    const std::string samples = utf8(argv[2]), unknown = utf8(argv[3]);
    sample_gcid = utf8(argv[4]);
    expect(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)), "COM could not be initialised");
    registration registered;
    expect(registered.registered(), "Hollet.dll could not be registered");
    the_registration = &registered;
    if (step == L"release") {
        step_release(samples, unknown);
    } else if (step == L"close") {
        step_close(samples, unknown);
    } else if (step == L"reload") {
        step_reload(samples, unknown);
    } else if (step == L"exit") {
        step_exit(samples, unknown);
    } else {
        fail("unknown step");
    }
    registered.undo();
    CoUninitialize();
    return 0;
}
