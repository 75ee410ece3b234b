// hollet-host.exe [--addin PATH] SCRIPT [ARGS...]
//
// The stand-in download manager: makes the default script environment, obtains the add-in's
// MainObj, attaches it through IHostAddin::Initialize and runs SCRIPT with `arg` set. Exit status:
// the script's os.exit value, 0 when it ends normally, 1 on an uncaught error (message on stderr).
#include <windows.h>
#include <objbase.h>
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <string>
#include <vector>

#include "addin_loader.h"
#include "host_interfaces.h"
#include "host_library.h"
#include "zqlrt_host.h"

namespace {

// The first call, given no buffer, returns the byte count and the second fills the string. The
// length is passed explicitly, so no terminator is counted: L"é" gives n = 2. Empty input returns
// early because WideCharToMultiByte treats a length of 0 as an error.
std::string to_utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

bool read_file(const std::wstring& path, std::string& out) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return true;
}

// Message handler for the lua_pcall in run_script. It runs before the stack unwinds, so
// debug.traceback can still see the failing frames; level 2 leaves out this handler itself. An
// error object that is neither a string nor a number is passed on unchanged.
int traceback(lua_State* L) {
    if (!lua_isstring(L, 1)) return 1;
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int usage() {
    fputs("usage: hollet-host.exe [--addin PATH] SCRIPT [ARGS...]\n", stderr);
    return 2;
}

// Runs the script; 0 on success, 1 with the message on stderr otherwise.
int run_script(lua_State* L, const std::wstring& script, const std::vector<std::wstring>& args) {
    // For `hollet-host.exe a.lua x y` the table holds arg[0] = "a.lua", arg[1] = "x" and arg[2] =
    // "y".
    lua_createtable(L, static_cast<int>(args.size()), 1);
    lua_pushstring(L, to_utf8(script).c_str());
    lua_rawseti(L, -2, 0);
    for (size_t i = 0; i < args.size(); ++i) {
        lua_pushstring(L, to_utf8(args[i]).c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "arg");

    std::string code;
    if (!read_file(script, code)) {
        fprintf(stderr, "hollet-host: cannot read %s\n", to_utf8(script).c_str());
        return 1;
    }
    // The handler goes below the chunk, which puts it at index -2 for lua_pcall. A failed load
    // skips the call, and either way the error message ends on top of the stack.
    lua_pushcfunction(L, traceback);
    // The "@" makes Lua treat the chunk name as a file name in messages and tracebacks.
    const std::string chunk = "@" + to_utf8(script);
    int status = luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str());
    if (status == 0) status = lua_pcall(L, 0, 0, -2);
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        fprintf(stderr, "%s\n", message ? message : "(error object is not a string)");
        return 1;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Binary mode keeps "\n" from being written as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    std::wstring addin_path;
    int i = 1;
    // --addin counts only as the first argument; whatever follows the script name is passed to the
    // script.
    if (i < argc && std::wstring(argv[i]) == L"--addin") {
        if (i + 1 >= argc) return usage();
        addin_path = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return usage();
    const std::wstring script = argv[i++];
    std::vector<std::wstring> args(argv + i, argv + argc);

    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        fputs("hollet-host: COM could not be initialised\n", stderr);
        return 1;
    }
    lua_State* L = ZQLRT_OpenDefaultEnv();
    if (!L) {
        fputs("hollet-host: no script environment\n", stderr);
        return 1;
    }

    int status = 1;
    // Outlives the block below, so the add-in's code stays loaded while host_addin and the other
    // locals that use it are destroyed.
    com::unique_module addin_module;
    {
        loaded_addin addin = load_addin(addin_path);
        addin_module = std::move(addin.module);
        com::com_ptr<IHostAddin> host_addin = addin.object.query<IHostAddin>(IID_IHostAddin);
        if (!host_addin) {
            fprintf(stderr, "hollet-host: %s\n",
                    addin.error.empty() ? "the add-in has no IHostAddin" : to_utf8(addin.error).c_str());
        } else {
            host_addin->Initialize(0);
            host_controls controls;
            controls.addin_source = addin.source;
            // The lambda borrows host_addin and the library gets a pointer to controls, so
            // run_script has to finish inside this block.
            controls.initialize_addin = [&] { return static_cast<long>(host_addin->Initialize(0)); };
            open_host_library(L, &controls);
            status = run_script(L, script, args);
        }
    }
    fflush(stdout);
    // The add-in goes only after the script environment that points into it.
    ZQLRT_CloseDefaultEnv();
    addin_module.reset();
    CoUninitialize();
    return status;
}
