// The callback registry on a real Lua state of the host's runtime. Scripts drive it through three
// globals: listen(f) registers f and returns its listener number, cancel() removes the latest
// listener (as cancel and the end of an answer do), answer(cookie, failed, link) calls every
// registered function. The callbacks note what they see in the global `trace`.
#include <gtest/gtest.h>
#include <string>
#include "script/lua_event.h"
extern "C" {
#include "lualib.h"
}
#include "zqlrt_host.h"

namespace {

const char prelude[] = R"(
  trace = {}
  function note(text) trace[#trace + 1] = text end
  function recorder(name) return function(cookie) note(name .. cookie) end end
)";

class registry_under_test {
public:
    registry_under_test() {
        luaL_openlibs(L);
        bind("listen", listen);
        bind("cancel", cancel);
        bind("answer", answer);
        run(prelude);
    }
    ~registry_under_test() { lua_close(L); }
    registry_under_test(const registry_under_test&) = delete;
    registry_under_test& operator=(const registry_under_test&) = delete;

    void run(const char* chunk) {
        ASSERT_EQ(luaL_loadstring(L, chunk), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }

    std::string trace() {
        run("trace_text = table.concat(trace, ' '); trace = {}");
        lua_getglobal(L, "trace_text");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    lua_State* const L = luaL_newstate();
    CLuaEvent event;
    int32_t last = 0;

private:
    static registry_under_test& self(lua_State* L) {
        return *static_cast<registry_under_test*>(lua_touserdata(L, lua_upvalueindex(1)));
    }
    static int listen(lua_State* L) {
        registry_under_test& r = self(L);
        r.event.Register(L, 1, &r.last);
        lua_pushinteger(L, r.last);
        return 1;
    }
    static int cancel(lua_State* L) {
        registry_under_test& r = self(L);
        r.event.Remove(r.last);
        return 0;
    }
    static int answer(lua_State* L) {
        self(L).event.Call(static_cast<int32_t>(luaL_checkinteger(L, 1)),
                           static_cast<int32_t>(luaL_checkinteger(L, 2)), luaL_checkstring(L, 3));
        return 0;
    }
    void bind(const char* name, lua_CFunction f) {
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, f, 1);
        lua_setglobal(L, name);
    }
};

TEST(Registry, WalksAndReentries) {
    const struct { const char* name; const char* script; const char* expected; } cases[] = {
        {"two registrations: both called oldest first, then only the latest removed",
         R"(listen(recorder("a")); listen(recorder("b"))
            answer(1, 0, "L"); cancel(); answer(2, 0, "L"); cancel(); answer(3, 0, "L"))",
         "a1 b1 a2 a3"},
        {"the last entry registers anew: the new entry waits for the next walk and is the one removed",
         R"(listen(function(c) note("a" .. c); if c == 1 then listen(recorder("b")) end end)
            answer(1, 0, ""); cancel(); answer(2, 0, ""))",
         "a1 a2"},
        {"an earlier entry registers anew: the new entry is called in the same walk",
         R"(listen(function(c) note("a" .. c); if c == 1 then listen(recorder("c")) end end)
            listen(recorder("b")); answer(1, 0, ""))",
         "a1 b1 c1"},
        {"of two, the first cancels the second, which the cursor rests on",
         R"(listen(function(c) note("a" .. c); if c == 1 then cancel() end end); listen(recorder("b"))
            answer(1, 0, ""); answer(2, 0, ""))",
         "a1 a2"},
        {"of three, the second cancels the third, which the cursor rests on",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); if c == 1 then cancel() end end)
            listen(recorder("c")); answer(1, 0, ""); answer(2, 0, ""))",
         "a1 b1 a2 b2"},
        {"of three, the first cancels the third, two entries ahead",
         R"(listen(function(c) note("a" .. c); if c == 1 then cancel() end end)
            listen(recorder("b")); listen(recorder("c")); answer(1, 0, ""); answer(2, 0, ""))",
         "a1 b1 a2 b2"},
        {"the running entry cancels itself",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); cancel(); cancel() end)
            answer(1, 0, ""); answer(2, 0, ""))",
         "a1 b1 a2"},
        {"an error stops only its own function",
         R"(listen(function() error("first fails") end); listen(recorder("b"))
            listen(function() error({}) end); listen(recorder("d")); answer(1, 1, ""))",
         "b1 d1"},
        {"values that are not functions get numbers and are passed over",
         R"(local numbers = {listen(42), listen("f"), listen({}), listen(nil), listen()}
            note(table.concat(numbers, ","))
            listen(recorder("f")); answer(1, 0, ""); cancel(); cancel(); answer(2, 0, ""))",
         "1,2,3,4,5 f1"},
        {"a nested answer walks all entries, then the interrupted walk goes on",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); if c == 1 then answer(2, 0, "") end end)
            listen(recorder("c")); answer(1, 0, ""))",
         "a1 b1 a2 b2 c2 c1"},
        {"a nested walk removes the entry the interrupted walk would visit next",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); if c == 1 then answer(2, 0, "") end end)
            listen(function(c) note("c" .. c); cancel() end); answer(1, 0, ""); answer(3, 0, ""))",
         "a1 b1 a2 b2 c2 a3 b3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry_under_test r;
        r.run(c.script);
        EXPECT_EQ(r.trace(), c.expected);
    }
}

TEST(Registry, CallbacksSeeTheCookieTheFlagAndTheLinkUnderTheirContextName) {
    registry_under_test r;
    r.run(R"(listen(function(cookie, failed, link, extra)
               note(string.format("%s:%s %s:%s %s:[%s] %s", type(cookie), tostring(cookie), type(failed),
                                  tostring(failed), type(link), link, tostring(extra)))
             end))");
    lua_pushnil(r.L);
    ZQLRT_LuaCall(r.L, 0, 0, L"before");
    r.event.Call(7, 0, "brask://x");
    EXPECT_STREQ(ZQLRT_LastCallContext(), L"CLuaEvent::Call");
    r.event.Call(8, 1, "");
    r.event.Call(-1, 1, nullptr);
    EXPECT_EQ(r.trace(), "number:7 number:0 string:[brask://x] nil number:8 number:1 string:[] nil "
                         "number:-1 number:1 string:[] nil");
}

TEST(Registry, AnErrorLeavesTheStackAsHighAsBefore) {
    registry_under_test r;
    r.run(R"(listen(function() error("fails") end); listen(recorder("b")); listen(function() error({}) end))");
    lua_pushinteger(r.L, 1);
    lua_pushstring(r.L, "kept");
    const int height = lua_gettop(r.L);
    r.event.Call(3, 1, "");
    EXPECT_EQ(lua_gettop(r.L), height);
    EXPECT_STREQ(lua_tostring(r.L, -1), "kept");
    EXPECT_EQ(r.trace(), "b3");
}

TEST(Registry, TakeHandsTheReferenceOverAndRemoveReleasesIt) {
    registry_under_test r;
    r.run(R"(f = recorder("f"); listen(f); listen(42); g = recorder("g"); listen(g))");

    ILuaRefEnum* walk = nullptr;
    EXPECT_EQ(r.event.GetEnum(&walk), 0);
    EXPECT_EQ(walk, &r.event);
    CLuaRef* seen[4] = {};
    for (CLuaRef*& ref : seen) EXPECT_EQ(walk->Next(&ref), &ref == &seen[3] ? 1 : 0);
    EXPECT_NE(seen[0]->ref, 0);
    EXPECT_EQ(seen[1]->ref, 0) << "the entry of a value that is not a function is empty";
    EXPECT_EQ(seen[3], nullptr) << "the end";

    CLuaRef* taken = nullptr;
    ASSERT_EQ(r.event.Take(1, &taken), S_OK);
    ASSERT_EQ(taken, seen[0]);
    taken->push();
    lua_getglobal(r.L, "f");
    EXPECT_TRUE(lua_rawequal(r.L, -1, -2));
    lua_pop(r.L, 2);
    EXPECT_EQ(r.event.Take(1, &taken), E_FAIL);
    EXPECT_EQ(r.event.Take(2), S_OK) << "the reference may be left behind";
    r.event.Call(1, 0, "");
    EXPECT_EQ(r.trace(), "g1") << "a taken entry is no longer called";

    const int number = taken->ref;
    taken->release();
    delete taken;
    lua_rawgeti(r.L, LUA_REGISTRYINDEX, number);
    EXPECT_FALSE(lua_isfunction(r.L, -1)) << "release drops the registry reference";
    lua_pop(r.L, 1);

    r.run(R"(cancel(); cancel()
             for _, v in pairs(debug.getregistry()) do if v == g then note("g still held") end end)");
    EXPECT_EQ(r.trace(), "");
    EXPECT_EQ(r.event.Remove(99), S_OK) << "an absent listener";
}

TEST(Registry, AFunctionStoredFromACoroutineOutlivesIt) {
    registry_under_test r;
    r.run(R"(
      local co = coroutine.create(function() listen(recorder("co")); coroutine.yield() end)
      coroutine.resume(co)
      answer(1, 0, "")                                  -- while the coroutine is suspended
      coroutine.resume(co)
      note(coroutine.status(co))                        -- the call did not disturb it
      co = nil
      collectgarbage("collect"); collectgarbage("collect")
      answer(2, 0, "")                                  -- after it is gone
      coroutine.wrap(function()
        listen(function(c) note("y" .. c); coroutine.yield(); note("never") end)
      end)()
      answer(3, 0, ""))");
    EXPECT_EQ(r.trace(), "co1 dead co2 co3 y3") << "a yield is an error like any other";
}

TEST(Registry, TheThreadOfARunningFunctionLivesUntilItReturns) {
    registry_under_test r;
    r.run(R"(
      coroutine.wrap(function()
        listen(function(c)
          weak = setmetatable({}, {__mode = "k"})         -- a global: it outlives the thread
          weak[coroutine.running()] = true
          cancel()                                       -- drops the entry that held the thread
          coroutine.wrap(function()                      -- a collection run from another thread
            collectgarbage("collect"); collectgarbage("collect")
          end)()
          note(next(weak) and "alive" or "collected")
        end)
      end)()
      answer(1, 0, ""); answer(2, 0, ""))");
    EXPECT_EQ(r.trace(), "alive");
}

}  // namespace
