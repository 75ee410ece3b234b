// Allocation failures in the bookkeeping of a query: its record (file, CID, listener, environment)
// and its listener. A start_query_url that fails leaves no listener and no record behind; one that
// succeeds is answered from its record. An answer, whatever fails in it, reaches the callback once
// and lets go of the query's listener and record. Queries go to a closed port (the test
// environment's ZQ_QUERY_SERVER), and nothing pumps messages: the answers here are handed to the
// tool object directly, as its queue client would hand them.
#include <memory>
#include <string>
#include "content/share_link.h"
#include "content/text_conversions.h"
#include "host/runtime/runtime_api.h"
extern "C" {
#include "lualib.h"
}
#include "query/message_schema.h"
#include "sweep.h"
#include "sweep_scene.h"

namespace alloc_sweep {
namespace {

using zq::sim_class::zq_data_object;

const std::string gcid = "0123456789ABCDEF0123456789ABCDEF01234567";

// A script state whose callbacks note, by name, how often they were called and their last call.
class script_state {
public:
    script_state() : L(luaL_newstate()) {
        luaL_openlibs(L);
        luaL_dostring(L, R"(
          calls = {}
          function callback(name)
            calls[name] = {count = 0}
            return function(cookie, failed, link)
              local c = calls[name]
              c.count, c.cookie, c.failed, c.link = c.count + 1, cookie, failed, link
            end
          end)");
    }
    script_state(const script_state&) = delete;
    script_state& operator=(const script_state&) = delete;
    ~script_state() { lua_close(L); }

    // Functions held in the script registry: one for each listener that holds one.
    int held_functions() {
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            if (lua_isfunction(L, -1)) ++count;
            lua_pop(L, 1);
        }
        return count;
    }

    // Pushes a new callback of that name, which has heard nothing yet.
    void push_callback(const char* name) {
        lua_getglobal(L, "callback");
        lua_pushstring(L, name);
        lua_call(L, 1, 1);
    }

    struct call {
        int count;
        lua_Integer cookie;
        lua_Integer failed;
        std::string link;
    };
    call heard(const char* name) {
        lua_getglobal(L, "calls");
        lua_getfield(L, -1, name);
        lua_getfield(L, -1, "count");
        lua_getfield(L, -2, "cookie");
        lua_getfield(L, -3, "failed");
        lua_getfield(L, -4, "link");
        call c{static_cast<int>(lua_tointeger(L, -4)), lua_tointeger(L, -3), lua_tointeger(L, -2),
               lua_isstring(L, -1) ? lua_tostring(L, -1) : ""};
        lua_pop(L, 6);
        return c;
    }

    lua_State* const L;
};

// The records of a completed query, as the queue client hands them over.
struct completion {
    zq_data_object request;
    zq_data_object answer;

    completion() {
        request.create();
        answer.create();
        answer.child("body").child("gcid").set_string(gcid);
    }
    void deliver(CToolObject& tool, int32_t cookie) { tool.on_query_complete(0, cookie, request, answer); }
};

class QueryBookkeeping : public ::testing::Test {
protected:
    void SetUp() override {
        CToolObject& tool = tool_object();
        file_ = scratch().write(L"asked about.bin", pattern(70000, 3));
        std::string utf8;
        content::utf16_to_utf8(file_.data(), file_.size(), utf8);
        std::string cid_text;
        ASSERT_TRUE(content::calc_file_cid(tool, utf8.c_str(), cid_text));
        link_ = content::build_share_link(file_.c_str(), tool.cid, gcid);
        ASSERT_EQ(link_.substr(0, 8), "brask://");
    }

    // What an answer for the cookie gives a probe that listens beside everything registered:
    // a link only while a record of the query is out.
    script_state::call probe(int32_t cookie) {
        CToolObject& tool = tool_object();
        script_state& s = state();
        s.push_callback("probe");
        int32_t listener = 0;
        EXPECT_EQ(tool.callbacks.Register(s.L, lua_gettop(s.L), &listener), S_OK);
        lua_pop(s.L, 1);
        completion().deliver(tool, cookie);
        tool.callbacks.Remove(listener);
        return s.heard("probe");
    }

    static script_state& state() {
        static script_state s;
        return s;
    }

    std::wstring file_;
    std::string link_;
};

TEST_F(QueryBookkeeping, AQueryIsNotedWhole) {
    CToolObject& tool = tool_object();
    script_state& s = state();
    int held = 0;
    int32_t next_cookie = 0;
    sweep(
        [&] {
            lua_settop(s.L, 0);
            held = s.held_functions();
            // The cookie the call will post under if it gets that far (the counter is process-wide).
            next_cookie = query_schema::next_request_cookie() + 1;
            s.push_callback("step");
        },
        [&] { return tool.start_query_url(s.L, 1); },
        [&](int32_t cookie) -> verdict {
            if (cookie == 0) {
                if (s.held_functions() != held) return wrong("a query that was not posted kept its callback");
                if (probe(next_cookie).failed == 0)
                    return wrong("a query that was not posted kept its record");
                if (s.heard("step").count != 0)
                    return wrong("the callback of a query not posted heard an answer");
                return failure();
            }
            if (s.held_functions() != held + 1) return wrong("no callback held for a posted query");
            completion().deliver(tool, cookie);
            const script_state::call c = s.heard("step");
            if (c.count != 1 || c.cookie != cookie)
                return wrong("the callback heard " + std::to_string(c.count));
            if (c.failed != 0 || c.link != link_) return wrong("another link: " + c.link);
            if (s.held_functions() != held) return wrong("the answer did not let go of the callback");
            return right();
        });
}

TEST_F(QueryBookkeeping, AnAnswerLetsGoOfItsQueryWhateverFails) {
    CToolObject& tool = tool_object();
    script_state& s = state();
    int held = 0;
    int32_t cookie = 0;
    std::unique_ptr<completion> completed;
    sweep(
        [&] {
            lua_settop(s.L, 0);
            held = s.held_functions();
            s.push_callback("step");
            cookie = tool.start_query_url(s.L, 1);
            ASSERT_GT(cookie, 0);
            completed = std::make_unique<completion>();
        },
        [&] {
            completed->deliver(tool, cookie);
            return 0;
        },
        [&](int) -> verdict {
            const script_state::call c = s.heard("step");
            if (c.count != 1 || c.cookie != cookie)
                return wrong("the callback heard " + std::to_string(c.count));
            if (s.held_functions() != held) return wrong("the answer did not let go of the callback");
            if (probe(cookie).failed == 0) return wrong("the answer left its record behind");
            if (s.heard("step").count != 1) return wrong("the callback heard the answer again");
            if (c.failed == 0) return c.link == link_ ? right() : wrong("another link: " + c.link);
            return c.link.empty() ? failure() : wrong("a failed answer with a link");
        });
}

}  // namespace
}  // namespace alloc_sweep
