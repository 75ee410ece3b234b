// The script methods on the runtime's default environment, each swept with its n-th script
// allocation failing, n = 1, 2, ... until a call goes through untouched: a call that raises the
// memory error must leave no C++ block behind, which it would if the error jumped past a live
// object (the jump runs no destructors).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <fstream>
#include <string>
#include "script/script_object.h"
#include "tests/support/counted_new.h"
#include "zqlrt_host.h"

namespace {

int fail_after(lua_State* L) {
    ZQLRT_FailAllocationsAfter(static_cast<long>(luaL_checkinteger(L, 1)));
    return 0;
}

std::string temp_path(const char* name) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    return std::string(base) + "hollet-bindings-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

class BindingsOutOfMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        L = ZQLRT_OpenDefaultEnv();
        RegisterScriptObject(L);
        lua_register(L, "fail_after", fail_after);
        std::ofstream(sample) << "some content";
        run("obj = _G['Velquin.Addin.Hollet']; armed = function(n) fail_after(n); return step() end");
        lua_pushstring(L, sample.c_str());
        lua_setglobal(L, "path");
        lua_pushstring(L, saved.c_str());
        lua_setglobal(L, "out");
    }
    static void TearDownTestSuite() {
        ZQLRT_CloseDefaultEnv();
        DeleteFileA(sample.c_str());
        DeleteFileA(saved.c_str());
        CoUninitialize();
    }

    static void run(const std::string& chunk) {
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }

    static lua_State* L;
    static std::string sample, saved;
};

lua_State* BindingsOutOfMemory::L = nullptr;
std::string BindingsOutOfMemory::sample = temp_path("sample.bin");
std::string BindingsOutOfMemory::saved = temp_path("saved.txt");

TEST_F(BindingsOutOfMemory, ARaisingCallLeavesNoBlockBehind) {
    const struct {
        const char* name;
        const char* step;
    } cases[] = {
        {"calc_file_cid", "return obj:calc_file_cid(path)"},
        {"GetFileSize", "return obj:GetFileSize(path)"},
        {"start_query_url", "return obj:start_query_url(function() end)"},
        {"cancel", "return obj:cancel(1)"},
        {"Save", "return obj:Save(out, {'alpha', 42, 'omega'})"},
    };
    int raised = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Once untouched first; what it returns is not kept, so that the next call makes it anew.
        run(std::string("step = function() ") + c.step + " end; ok, message = pcall(step); message = nil");
        bool untouched = false;
        for (int n = 1; n <= 500 && !untouched; ++n) {
            const std::string chunk =
                "ok, message = pcall(armed, " + std::to_string(n) + "); if ok then message = nil end";
            run("collectgarbage('collect')");
            const long blocks = live_blocks();
            run(chunk);
            const long blocks_after = live_blocks();
            untouched = !ZQLRT_AllocationFailed(nullptr);
            ZQLRT_FailAllocationsAfter(0);
            lua_getglobal(L, "ok");
            const bool ok = lua_toboolean(L, -1);
            lua_getglobal(L, "message");
            const std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 2);
            if (ok) continue;
            ++raised;
            EXPECT_NE(message.find("not enough memory"), std::string::npos) << message;
            EXPECT_EQ(blocks_after, blocks) << "allocation " << n;
        }
        EXPECT_TRUE(untouched);
    }
    EXPECT_GT(raised, 0) << "some failure reached a method";
}

}  // namespace
