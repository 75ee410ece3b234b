// The callback registry on a real Lua state of the host's runtime. Scripts drive it through three
// globals: listen(f) registers f and returns its listener number, remove(n) removes listener n (as
// a cancel and the end of an answer remove their query's own), answer(cookie, failed, link) calls
// every registered function. The callbacks note what they see in the global `trace`.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "query/lua_event.h"
extern "C" {
#include "lualib.h"
}
#include "zqlrt_host.h"
#include "tests/support/counted_new.h"

namespace {

// Run by the constructor. recorder("a") makes a callback that notes its name and the cookie, so an
// answer with cookie 1 leaves "a1" in the trace. note looks the global up at each call, so trace()
// can put a new table in its place.
const char prelude[] = R"(
  trace = {}
  function note(text) trace[#trace + 1] = text end
  function recorder(name) return function(cookie) note(name .. cookie) end end
)";

class registry_under_test {
public:
    // On a state of its own, or on the runtime's default environment, whose allocator can be told
    // to fail (the scripts' fail_after(n) and allocation_failed()).
    explicit registry_under_test(bool on_default_env = false)
        : registry_under_test(on_default_env ? ZQLRT_OpenDefaultEnv() : luaL_newstate(), on_default_env) {}
    // On a state made by the caller, which the registry closes at the end.
    explicit registry_under_test(lua_State* state) : registry_under_test(state, false) {}
    ~registry_under_test() {
        if (on_default_env_)
            ZQLRT_CloseDefaultEnv();
        else
            lua_close(L);
    }
    registry_under_test(const registry_under_test&) = delete;
    registry_under_test& operator=(const registry_under_test&) = delete;

    void run(const char* chunk) { run_in(L, chunk); }
    static void run_in(lua_State* state, const char* chunk) {
        ASSERT_EQ(luaL_loadstring(state, chunk), 0) << lua_tostring(state, -1);
        ASSERT_EQ(lua_pcall(state, 0, 0, 0), 0) << lua_tostring(state, -1);
    }

    std::string trace() { return trace_of(L); }
    static std::string trace_of(lua_State* state) {
        run_in(state, "trace_text = table.concat(trace, ' '); trace = {}");
        lua_getglobal(state, "trace_text");
        std::string text = lua_tostring(state, -1);
        lua_pop(state, 1);
        return text;
    }

    // Functions and threads held in the registry (freed references hold numbers).
    int stored_values() {
        // lua_next takes the previous key from the top and pushes the next pair; popping the value
        // alone leaves that key for the next step. After the last pair it pushes nothing, so the
        // stack ends as high as it began.
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            if (lua_isfunction(L, -1) || lua_isthread(L, -1)) ++count;
            lua_pop(L, 1);
        }
        return count;
    }

    // Gives another state the same listen() into this registry, and the prelude.
    void share_listen_with(lua_State* other) {
        bind_in(other, "listen", listen);
        run_in(other, prelude);
    }

    lua_State* const L;
    CLuaEvent event;
    // Written by Register through its out pointer. The registration test below requires that a
    // failed attempt leaves the previous number here.
    int32_t last = 0;

private:
    registry_under_test(lua_State* state, bool on_default_env) : L(state), on_default_env_(on_default_env) {
        if (!on_default_env) luaL_openlibs(L);
        bind("listen", listen);
        bind("remove", remove);
        bind("answer", answer);
        bind("answer_fresh", answer_fresh);
        bind("fail_after", fail_after);
        bind("allocation_failed", allocation_failed);
        run(prelude);
    }

    static registry_under_test& self(lua_State* L) {
        return *static_cast<registry_under_test*>(lua_touserdata(L, lua_upvalueindex(1)));
    }
    // The listener number, or nothing when the function could not be stored.
    static int listen(lua_State* L) {
        // L is the calling thread, which may be a coroutine, and Register gets that thread rather
        // than the main one. On failure no value is returned, so a script that assigns the result
        // gets nil instead of a number.
        registry_under_test& r = self(L);
        if (r.event.Register(L, 1, &r.last) != S_OK) return 0;
        lua_pushinteger(L, r.last);
        return 1;
    }
    static int remove(lua_State* L) {
        self(L).event.Remove(static_cast<int32_t>(luaL_checkinteger(L, 1)));
        return 0;
    }
    static int answer(lua_State* L) {
        self(L).event.Call(static_cast<int32_t>(luaL_checkinteger(L, 1)),
                           static_cast<int32_t>(luaL_checkinteger(L, 2)), luaL_checkstring(L, 3));
        return 0;
    }
    // Answers with a link text that no Lua string holds yet, so that pushing it allocates.
    static int answer_fresh(lua_State* L) {
        const int32_t cookie = static_cast<int32_t>(luaL_checkinteger(L, 1));
        const std::string link = "brask://fresh/" + std::to_string(cookie);
        self(L).event.Call(cookie, 0, link.c_str());
        return 0;
    }
    static int fail_after(lua_State* L) {
        ZQLRT_FailAllocationsAfter(static_cast<long>(luaL_checkinteger(L, 1)));
        return 0;
    }
    // Whether the armed allocation was refused; disarms.
    static int allocation_failed(lua_State* L) {
        // The result is taken before the disarming call. Pushing a boolean allocates nothing, so
        // the question itself cannot use up the countdown.
        lua_pushboolean(L, ZQLRT_AllocationFailed(nullptr));
        ZQLRT_FailAllocationsAfter(0);
        return 1;
    }
    bool on_default_env_;
    void bind(const char* name, lua_CFunction f) { bind_in(L, name, f); }
    // Takes the state as a parameter so that a closure in another state can lead to this object's
    // event as well. To Lua the pointer is a bare address: it is not collected and keeps nothing
    // alive, so this object must outlast the calls.
    void bind_in(lua_State* state, const char* name, lua_CFunction f) {
        lua_pushlightuserdata(state, this);
        lua_pushcclosure(state, f, 1);
        lua_setglobal(state, name);
    }
};

TEST(Registry, WalksAndReentries) {
    // The expected traces follow from a cursor that already rests on the next entry while a
    // function runs. With "a" alone, the cursor is at the end, so an entry added by "a" misses
    // cookie 1 and the trace is "a1 a2 b2". With "b" behind "a", the cursor rests on "b", and an
    // entry added after it is still reached: "a1 b1 c1". Removing the entry under the cursor has
    // to move the cursor on, in a nested walk's removals too.
    const struct {
        const char* name;
        const char* script;
        const char* expected;
    } cases[] = {
        {"two registrations: both called oldest first; a removal takes out the entry it names alone",
         R"(listen(recorder("a")); listen(recorder("b"))
            answer(1, 0, "L"); remove(1); answer(2, 0, "L"); remove(2); answer(3, 0, "L"))",
         "a1 b1 b2"},
        {"the last entry registers anew: the new entry waits for the next walk",
         R"(listen(function(c) note("a" .. c); if c == 1 then listen(recorder("b")) end end)
            answer(1, 0, ""); answer(2, 0, ""))",
         "a1 a2 b2"},
        {"an earlier entry registers anew: the new entry is called in the same walk",
         R"(listen(function(c) note("a" .. c); if c == 1 then listen(recorder("c")) end end)
            listen(recorder("b")); answer(1, 0, ""))",
         "a1 b1 c1"},
        {"of two, the first removes the second, which the cursor rests on",
         R"(listen(function(c) note("a" .. c); if c == 1 then remove(2) end end); listen(recorder("b"))
            answer(1, 0, ""); answer(2, 0, ""))",
         "a1 a2"},
        {"of three, the second removes the third, which the cursor rests on",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); if c == 1 then remove(3) end end)
            listen(recorder("c")); answer(1, 0, ""); answer(2, 0, ""))",
         "a1 b1 a2 b2"},
        {"of three, the first removes the third, two entries ahead",
         R"(listen(function(c) note("a" .. c); if c == 1 then remove(3) end end)
            listen(recorder("b")); listen(recorder("c")); answer(1, 0, ""); answer(2, 0, ""))",
         "a1 b1 a2 b2"},
        {"the running entry removes itself, twice",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); remove(2); remove(2) end)
            answer(1, 0, ""); answer(2, 0, ""))",
         "a1 b1 a2"},
        {"an error stops only its own function",
         R"(listen(function() error("first fails") end); listen(recorder("b"))
            listen(function() error({}) end); listen(recorder("d")); answer(1, 1, ""))",
         "b1 d1"},
        {"values that are not functions get numbers and are passed over",
         R"(local numbers = {listen(42), listen("f"), listen({}), listen(nil), listen()}
            note(table.concat(numbers, ","))
            listen(recorder("f")); answer(1, 0, ""); remove(6); remove(6); answer(2, 0, ""))",
         "1,2,3,4,5 f1"},
        {"a nested answer walks all entries, then the interrupted walk goes on",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); if c == 1 then answer(2, 0, "") end end)
            listen(recorder("c")); answer(1, 0, ""))",
         "a1 b1 a2 b2 c2 c1"},
        {"a nested walk removes the entry the interrupted walk would visit next",
         R"(listen(recorder("a")); listen(function(c) note("b" .. c); if c == 1 then answer(2, 0, "") end end)
            listen(function(c) note("c" .. c); remove(3) end); answer(1, 0, ""); answer(3, 0, ""))",
         "a1 b1 a2 b2 c2 a3 b3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry for each case numbers its listeners from 1, which the scripts rely on
        // when they name entries, as in remove(1) or remove(3).
        registry_under_test r;
        r.run(c.script);
        EXPECT_EQ(r.trace(), c.expected);
    }
}

// Entries of a second environment wait beside those of r's; the second one closes (the registry is
// told first, as the environment's own anchor tells it), before or during a walk.
TEST(Registry, AClosingEnvironmentTakesItsEntriesAndOnlyThose) {
    const struct {
        const char* name;
        const char* before;  // in r's environment, before the other's entries
        const char* after;   // in r's, after them
        bool close_first;
        const char* expected;
    } cases[] = {
        {"closed before the answer: the others are walked and removed as before", R"(listen(recorder("a")))",
         R"(listen(recorder("b")); answer(1, 0, ""); remove(4); answer(2, 0, ""))", true, "a1 b1 a2"},
        {"closed by a callback while the walk's cursor rests on its entry",
         R"(listen(function(c) note("a" .. c); close_other() end))",
         R"(listen(recorder("b")); answer(1, 0, ""))", false, "a1 b1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry_under_test r;
        lua_State* other = luaL_newstate();
        luaL_openlibs(other);
        r.share_listen_with(other);
        auto close_other = [&] {
            if (!other) return;
            r.event.DropEnvironment(script_environment_of(other));
            lua_close(other);
            other = nullptr;
        };
        lua_pushlightuserdata(r.L, &close_other);
        lua_pushcclosure(
            r.L,
            [](lua_State* L) {
                (*static_cast<decltype(close_other)*>(lua_touserdata(L, lua_upvalueindex(1))))();
                return 0;
            },
            1);
        lua_setglobal(r.L, "close_other");
        r.run(c.before);
        // Two entries of the other environment, one from a coroutine: a call into either, once it
        // has closed, would run on freed memory.
        ASSERT_EQ(luaL_dostring(other, R"(listen(function() end)
                                          coroutine.wrap(function() listen(function() end) end)())"),
                  0);
        if (c.close_first) close_other();
        r.run(c.after);
        EXPECT_EQ(r.trace(), c.expected);
        close_other();
    }
}

// Callbacks of two open environments, some stored from coroutines, wait for one answer side by
// side: each is called in its own environment, and on a thread of its own when it was stored from a
// coroutine.
TEST(Registry, EachCallbackRunsInItsOwnEnvironmentAndOnItsOwnThread) {
    registry_under_test r;
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    r.share_listen_with(other);
    const char* store = R"(
      function store(name, from)
        local f = function(c) note(name .. "@" .. (coroutine.running() and "thread" or "main") .. c) end
        if from == "coroutine" then coroutine.wrap(function() listen(f) end)() else listen(f) end
      end)";
    registry_under_test::run_in(r.L, store);
    registry_under_test::run_in(other, store);
    // In the order of registration: r, other, r, other, other, r.
    r.run(R"(store("a"))");
    registry_under_test::run_in(other, R"(store("b"))");
    r.run(R"(store("c", "coroutine"))");
    registry_under_test::run_in(other, R"(store("d", "coroutine"); store("e"))");
    r.run(R"(store("f"); answer(1, 0, ""))");
    EXPECT_EQ(r.trace(), "a@main1 c@thread1 f@main1");
    EXPECT_EQ(registry_under_test::trace_of(other), "b@main1 d@thread1 e@main1");
    r.event.DropEnvironment(script_environment_of(other));
    lua_close(other);
}

TEST(Registry, CallbacksSeeTheCookieTheFlagAndTheLinkUnderTheirContextName) {
    registry_under_test r;
    // The fourth parameter, extra, must print as nil, which shows that three arguments are passed
    // and no more.
    r.run(R"(listen(function(cookie, failed, link, extra)
               note(string.format("%s:%s %s:%s %s:[%s] %s", type(cookie), tostring(cookie), type(failed),
                                  tostring(failed), type(link), link, tostring(extra)))
             end))");
    // Calling nil fails, but under the context name "before". The check after the next call thus
    // cannot pass on a name left over from earlier.
    lua_pushnil(r.L);
    ZQLRT_LuaCall(r.L, 0, 0, L"before");
    r.event.Call(7, 0, "brask://x");
    EXPECT_STREQ(ZQLRT_LastCallContext(), L"CLuaEvent::Call");
    r.event.Call(8, 1, "");
    // A null link must reach the script as an empty string, not as nil, and a cookie of -1 must
    // keep its sign.
    r.event.Call(-1, 1, nullptr);
    EXPECT_EQ(r.trace(),
              "number:7 number:0 string:[brask://x] nil number:8 number:1 string:[] nil "
              "number:-1 number:1 string:[] nil");
}

TEST(Registry, AnErrorLeavesTheStackAsHighAsBefore) {
    registry_under_test r;
    r.run(
        R"(listen(function() error("fails") end); listen(recorder("b")); listen(function() error({}) end))");
    // Two known values lie on the stack before the call. The last callback fails with a table as
    // its error value, so an error value left behind would change the height and lie where "kept"
    // is expected.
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
    // Three entries are registered, so the first three steps must return 0 and the fourth must
    // return 1 with a null entry. The value 42 takes a place in the walk as well, although its ref
    // is 0.
    for (CLuaRef*& ref : seen) EXPECT_EQ(walk->Next(&ref), &ref == &seen[3] ? 1 : 0);
    EXPECT_NE(seen[0]->ref, 0);
    EXPECT_EQ(seen[1]->ref, 0) << "the entry of a value that is not a function is empty";
    EXPECT_EQ(seen[3], nullptr) << "the end";

    CLuaRef* taken = nullptr;
    // Take unlinks the entry's reference and passes it to the caller, who has to release and
    // delete it, as is done further down. It is the same object that the walk has shown.
    ASSERT_EQ(r.event.Take(1, &taken), S_OK);
    ASSERT_EQ(taken, seen[0]);
    // Comparing with the global f by raw equality proves that the reference still leads to the
    // very function registered, not just to some function.
    taken->push();
    lua_getglobal(r.L, "f");
    EXPECT_TRUE(lua_rawequal(r.L, -1, -2));
    lua_pop(r.L, 2);
    // A second Take of the same number must fail and leave taken as it was: the pointer from the
    // first one is still used and deleted below.
    EXPECT_EQ(r.event.Take(1, &taken), E_FAIL);
    EXPECT_EQ(r.event.Take(2), S_OK) << "the reference may be left behind";
    r.event.Call(1, 0, "");
    EXPECT_EQ(r.trace(), "g1") << "a taken entry is no longer called";

    // The number is saved first, because the object is deleted before its registry slot is read
    // again. A freed slot may hold a number for the free list, so the check asks for "not a
    // function" rather than for nil.
    const int number = taken->ref;
    taken->release();
    delete taken;
    lua_rawgeti(r.L, LUA_REGISTRYINDEX, number);
    EXPECT_FALSE(lua_isfunction(r.L, -1)) << "release drops the registry reference";
    lua_pop(r.L, 1);

    // g stays alive through its global, so a collected function cannot explain an empty trace: the
    // scan finds g unless the registry has really let go of it. Removing the same number twice
    // must do no harm.
    r.run(R"(remove(3); remove(3)
             for _, v in pairs(debug.getregistry()) do if v == g then note("g still held") end end)");
    EXPECT_EQ(r.trace(), "");
    EXPECT_EQ(r.event.Remove(99), S_OK) << "an absent listener";
}

TEST(Registry, AFunctionStoredFromACoroutineOutlivesIt) {
    registry_under_test r;
    // After co is set to nil, the script holds neither the coroutine nor the function it stored,
    // so the answer with cookie 2 depends on what the registry holds. In the last part the
    // callback yields inside the answer; this ends it with an error before "never" is noted, and
    // "y3" remains as its one trace.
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
    // Once remove(1) has dropped the entry, the walk that is running the function must itself keep
    // the thread alive. The weak key shows whether it does, as it does not hold the thread. The
    // collector marks the thread it runs on, so a collection started from the function's own
    // thread would prove nothing. Cookie 2 finds no entry and adds nothing to the trace.
    r.run(R"(
      coroutine.wrap(function()
        listen(function(c)
          weak = setmetatable({}, {__mode = "k"})         -- a global: it outlives the thread
          weak[coroutine.running()] = true
          remove(1)                                      -- drops the entry that held the thread
          coroutine.wrap(function()                      -- a collection run from another thread
            collectgarbage("collect"); collectgarbage("collect")
          end)()
          note(next(weak) and "alive" or "collected")
        end)
      end)()
      answer(1, 0, ""); answer(2, 0, ""))");
    EXPECT_EQ(r.trace(), "alive");
}

// Every n from 1 up fails one allocation of the answer to three callbacks, until one answer
// goes through untouched: the failure drops at most the callback it hits, the walk goes on with
// the others, and the stack and the registry are as before.
TEST(RegistryOutOfMemory, AnswerDropsOnlyTheCallbackTheFailureHits) {
    registry_under_test r(true);
    // A countdown of 1000000 is meant to be out of reach, so this first delivery runs undisturbed.
    // deliver disarms before it returns, which lets the test read globals and the trace without
    // failures.
    r.run(R"(listen(recorder("a")); listen(recorder("b"))
             coroutine.wrap(function() listen(recorder("c")) end)()
             deliver = function(n) fail_after(n); answer_fresh(n); failed = allocation_failed() end
             deliver(1000000))");  // once without a failure, so that every buffer has grown
    // Discards the notes of the warm-up, so that the first round starts with an empty trace.
    r.trace();
    const int height = lua_gettop(r.L);
    const int stored = r.stored_values();
    bool untouched = false;
    // n is both the allocation to fail and the cookie, so round 3 expects "a3 b3 c3" and leftovers
    // of round 2 would show. The limit of 500 ends the loop if no round goes through untouched;
    // the check after it then fails.
    for (int n = 1; n <= 500 && !untouched; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        r.run(("deliver(" + std::to_string(n) + ")").c_str());
        lua_getglobal(r.L, "failed");
        untouched = !lua_toboolean(r.L, -1);
        lua_pop(r.L, 1);
        const std::string seen = r.trace();
        const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n),
                          c = "c" + std::to_string(n);
        if (untouched) {
            EXPECT_EQ(seen, a + " " + b + " " + c);
        } else {
            // A refused allocation need not cost a callback, so the full trace is accepted here as
            // well. Otherwise exactly one of the three may be absent, and the other two must keep
            // their order.
            EXPECT_TRUE(seen == a + " " + b + " " + c || seen == b + " " + c || seen == a + " " + c ||
                        seen == a + " " + b)
                << seen;
        }
        EXPECT_EQ(lua_gettop(r.L), height);
        EXPECT_EQ(r.stored_values(), stored);
    }
    EXPECT_TRUE(untouched) << "an answer went through without a failure";

    // The walks left no trace of themselves: one that removes an entry works as before.
    r.run(R"(listen(function(c) note("d" .. c); remove(4) end); answer(1, 0, ""); answer(2, 0, ""))");
    EXPECT_EQ(r.trace(), "a1 b1 c1 d1 a2 b2 c2");
}

// An allocator that refuses every request for more memory while armed, as that of a state that can
// allocate nothing more does. After a great many refusals it gives in, so that a delivery that
// would try again for ever comes to an end, and says so.
struct refusing_allocator {
    static constexpr long gives_in_after = 100000;
    bool armed = false;
    long grants = 0;  // requests that still go through once armed
    long refused = 0;
    bool gave_in = false;

    static void* alloc(void* ud, void* block, size_t old_size, size_t new_size) {
        auto& self = *static_cast<refusing_allocator*>(ud);
        if (new_size == 0) {
            free(block);
            return nullptr;
        }
        if (new_size > old_size && self.armed && self.grants > 0) {
            --self.grants;
        } else if (new_size > old_size && self.armed) {
            if (++self.refused < gives_in_after) return nullptr;
            self.armed = false;
            self.gave_in = true;
        }
        return realloc(block, new_size);
    }
};

// Not one run of calls can start: each waiting callback is passed over once, and the delivery ends.
TEST(RegistryOutOfMemory, AStateThatCanAllocateNothingMoreEndsTheDelivery) {
    refusing_allocator allocator;
    registry_under_test r(lua_newstate(refusing_allocator::alloc, &allocator));
    r.run(R"(listen(recorder("a")); coroutine.wrap(function() listen(recorder("b")) end)()
             listen(recorder("c")))");
    allocator.armed = true;
    r.event.Call(1, 0, "brask://nothing/left");
    allocator.armed = false;
    EXPECT_FALSE(allocator.gave_in) << "the delivery asked again and again after each refusal";
    EXPECT_GT(allocator.refused, 0);
    EXPECT_EQ(r.trace(), "") << "no callback could be called";
    r.event.Call(2, 0, "brask://memory/again");
    EXPECT_EQ(r.trace(), "a2 b2 c2") << "each is called once there is memory again";
}

// A finalizer run as the link's push starts a run raises a number, and there is memory for the run's
// protected call and nothing more: the delivery drops the run's error as it is, without turning it
// into a string, which would raise the memory error outside any protected call.
TEST(RegistryOutOfMemory, ARunsErrorIsDroppedWithoutAnAllocation) {
    refusing_allocator allocator;
    registry_under_test r(lua_newstate(refusing_allocator::alloc, &allocator));
    r.run(R"(listen(recorder("a"))
             deliver = function() answer(1, 0, "") end
             collectgarbage("setstepmul", 0)  -- a step is a full cycle, finalizers and all
             collectgarbage("stop")
             getmetatable(newproxy(true)).__gc = function() error(42, 0) end)");
    // The first collection step from here on is the one the link's push starts.
    lua_gc(r.L, LUA_GCRESTART, 0);
    allocator.grants = 1;
    allocator.armed = true;
    lua_getglobal(r.L, "deliver");
    const int status = lua_pcall(r.L, 0, 0, 0);
    allocator.armed = false;
    ASSERT_EQ(status, 0) << lua_tostring(r.L, -1);
    EXPECT_EQ(r.trace(), "") << "the callback the run was started for is passed over";
    r.run(R"(collectgarbage("setstepmul", 200); answer(2, 0, ""))");
    EXPECT_EQ(r.trace(), "a2");
}

// A removal whose first allocation fails, from the main thread and from a coroutine: the function
// (and the thread that calls it) is let go all the same, and later registrations work.
TEST(RegistryOutOfMemory, ARemovalThatCannotAllocateStillLetsTheFunctionGo) {
    for (const char* from : {"listen(f)", "coroutine.wrap(function() listen(f) end)()"}) {
        SCOPED_TRACE(from);
        registry_under_test r(true);
        r.run((std::string("f = recorder('f'); ") + from).c_str());
        // Counted while the listener is registered. The later check asks just for fewer values,
        // since a registration from a coroutine holds its thread besides the function.
        const int stored = r.stored_values();
        // The scan compares with the global f, which keeps the function alive, so a reference left
        // in the registry is found. The countdown is disarmed before the scan, so that the scan
        // cannot trip it.
        r.run(R"(fail_after(1); remove(1); failed = allocation_failed()
                 for _, v in pairs(debug.getregistry()) do if v == f then note("f still held") end end)");
        lua_getglobal(r.L, "failed");
        // Without a refused allocation the test would pass without touching the case it is about,
        // so the refusal itself is checked.
        EXPECT_TRUE(lua_toboolean(r.L, -1)) << "the removal allocated";
        lua_pop(r.L, 1);
        EXPECT_EQ(r.trace(), "");
        EXPECT_LT(r.stored_values(), stored);
        r.run(R"(listen(recorder("g")); listen(recorder("h")); answer(9, 0, ""))");
        EXPECT_EQ(r.trace(), "g9 h9");
    }
}

// Every n from 1 up fails one allocation of a registration, from the main thread and from a
// coroutine: either the function is stored under the next number, or nothing is left behind, not
// a reference in the registry and not a C++ block.
TEST(RegistryOutOfMemory, RegistrationStoresAllOrNothing) {
    for (const char* from : {"main", "coroutine"}) {
        SCOPED_TRACE(from);
        registry_under_test r(true);
        // try sorts an attempt into three results: a number; neither number nor message, when
        // listen returned nothing; or a message, when a Lua error was raised. pcall puts the error
        // in the second value, so it is moved from number to message. Both ways run once
        // undisturbed and are removed again, so that buffers which grow on first use do not count
        // as leftovers.
        r.run(R"(f = recorder("f")
                 attempts = {
                   main = function() return listen(f) end,
                   coroutine = function() return coroutine.wrap(function() return listen(f) end)() end,
                 }
                 try = function(way, n)
                   fail_after(n); ok, number = pcall(attempts[way]); failed = allocation_failed()
                   message = not ok and number or nil
                   if not ok then number = nil end
                 end
                 try("main", 1000000); remove(number); try("coroutine", 1000000); remove(number))");
        // Taken from last because the two trial registrations have already used numbers. A failed
        // attempt must not use one up, so expected moves on with successes alone.
        int32_t expected = r.last + 1;
        int registered = 0;
        bool untouched = false;
        for (int n = 1; n <= 500 && !untouched; ++n) {
            SCOPED_TRACE("failing allocation " + std::to_string(n));
            // Built before the first count and alive past the second, so the string's own block
            // cancels out. Both block counts are taken right around the run, before the test makes
            // further strings.
            const std::string chunk = std::string("try('") + from + "', " + std::to_string(n) + ")";
            const long blocks = live_blocks();
            const int stored = r.stored_values();
            r.run(chunk.c_str());
            const long blocks_after = live_blocks();
            const int stored_after = r.stored_values();
            lua_getglobal(r.L, "failed");
            untouched = !lua_toboolean(r.L, -1);
            lua_getglobal(r.L, "number");
            const bool got_number = lua_isnumber(r.L, -1);
            const lua_Integer number = lua_tointeger(r.L, -1);
            lua_getglobal(r.L, "message");
            const std::string message = lua_isstring(r.L, -1) ? lua_tostring(r.L, -1) : "";
            lua_pop(r.L, 3);
            // A round can yield a number even though an allocation was refused, so successes are
            // counted here rather than assumed for the last round alone.
            if (got_number) {
                EXPECT_EQ(number, expected);
                ++expected;
                ++registered;
                // From the main thread the registry gains the function; from a coroutine it gains
                // the function and the thread, hence 2.
                EXPECT_EQ(stored_after, stored + (std::string(from) == "main" ? 1 : 2));
                EXPECT_EQ(blocks_after, blocks + 2) << "the entry and its reference";
            } else {
                // An attempt without a number is acceptable only if an allocation was refused. An
                // error message, if there is one, must speak of memory, so another script error
                // cannot pass as the expected failure.
                EXPECT_FALSE(untouched);
                EXPECT_TRUE(message.empty() || message.find("not enough memory") != std::string::npos)
                    << message;
                EXPECT_EQ(stored_after, stored);
                EXPECT_EQ(blocks_after, blocks);
                EXPECT_EQ(r.last, expected - 1) << "no number was handed out";
            }
        }
        EXPECT_TRUE(untouched);
        r.run(R"(answer(7, 0, ""))");
        std::string all;
        // The same f was stored once per success, so two successes give "f7 f7". An entry left
        // half made by a failed round would lengthen the trace or break the walk.
        for (int i = 0; i < registered; ++i) all += (i ? " f7" : "f7");
        EXPECT_EQ(r.trace(), all) << "every stored function is called, once each";
    }
}

}  // namespace
