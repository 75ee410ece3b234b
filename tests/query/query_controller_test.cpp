// The query controller's bookkeeping, over the real client libraries (loaded from this folder) and a
// real script state. Queries go to a closed port (the test environment's ZQ_QUERY_SERVER) and
// nothing pumps messages: the answers are handed to the controller directly, as its queue client
// hands them over.
#include <gtest/gtest.h>
#include <string>
#include "content/share_link.h"
#include "content/text_conversions.h"
#include "query/tool_object.h"
extern "C" {
#include "lualib.h"
}
#include "tests/support/scratch_folder.h"

namespace {

using zq::sim_class::zq_data_object;

const std::string gcid = "0123456789ABCDEF0123456789ABCDEF01234567";

CToolObject& tool_object() {
    static CToolObject tool;
    return tool;
}

const scratch_folder& scratch() {
    static scratch_folder folder(L"hollet-controller");
    return folder;
}

// A script state whose callbacks note every call they hear, by name.
class script_state {
public:
    script_state() : L(luaL_newstate()) {
        luaL_openlibs(L);
        luaL_dostring(L, R"(
          calls, callbacks = {}, {}
          function callback(name)
            calls[name] = {}
            callbacks[name] = function(cookie, failed, link)
              table.insert(calls[name], cookie .. "/" .. failed .. "/" .. link)
            end
            return callbacks[name]
          end
          function heard(name) return table.concat(calls[name], " ") end
          function held(name)
            for _, v in pairs(debug.getregistry()) do
              if v == callbacks[name] then return true end
            end
            return false
          end)");
    }
    script_state(const script_state&) = delete;
    script_state& operator=(const script_state&) = delete;
    ~script_state() { lua_close(L); }

    // Pushes a new callback of that name, which has heard nothing yet.
    void push_callback(const std::string& name) { call("callback", name); }

    // Starts a query with a new callback of that name: its cookie.
    int32_t ask(const std::string& name) {
        push_callback(name);
        const int32_t cookie = tool_object().start_query_url(L, lua_gettop(L));
        lua_pop(L, 1);
        return cookie;
    }

    // "cookie/failed/link ..." for every call the callback heard.
    std::string heard(const std::string& name) {
        call("heard", name);
        std::string seen = lua_tostring(L, -1);
        lua_pop(L, 1);
        return seen;
    }

    // Whether the script registry still holds the callback of that name.
    bool held(const std::string& name) {
        call("held", name);
        const bool found = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return found;
    }

    lua_State* const L;

private:
    void call(const char* function, const std::string& name) {
        lua_getglobal(L, function);
        lua_pushstring(L, name.c_str());
        lua_call(L, 1, 1);
    }
};

// The answer record to a query, as the queue client hands it over: the GCID, and the CID the
// answer is about when one is given.
zq_data_object answer_about(const char* cid) {
    zq_data_object answer;
    answer.create();
    answer.child("body").child("gcid").set_string(gcid);
    if (cid) answer.child("body").child("cid").set_string(cid);
    return answer;
}

void deliver(int32_t cookie, zq_data_object answer) {
    zq_data_object request;
    request.create();
    tool_object().on_query_complete(0, cookie, request, answer);
}

// Makes the file the current one: its CID in upper-case hexadecimal.
std::string current(const std::wstring& path) {
    std::string utf8, cid;
    content::utf16_to_utf8(path.data(), path.size(), utf8);
    EXPECT_TRUE(content::calc_file_cid(tool_object(), utf8.c_str(), cid));
    return cid;
}

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

// A callback registered beside the queries moves the listener numbers on and leaves the cookies
// where they were, so that no query's listener number is its cookie any more.
TEST(QueryController, CancelLetsGoOfTheCancelledQuerysOwnCallback) {
    script_state s;
    current(scratch().write(L"cancelled.bin", pattern(5000, 1)));
    s.push_callback("beside");
    int32_t beside = 0;
    ASSERT_EQ(tool_object().callbacks.Register(s.L, lua_gettop(s.L), &beside), S_OK);
    lua_pop(s.L, 1);

    const int32_t a = s.ask("a"), b = s.ask("b"), c = s.ask("c");
    ASSERT_GT(a, 0);
    ASSERT_EQ(b, a + 1);
    ASSERT_EQ(c, b + 1);
    tool_object().cancel(b);
    EXPECT_FALSE(s.held("b")) << "the cancelled query's callback";
    EXPECT_TRUE(s.held("a") && s.held("c") && s.held("beside")) << "the others";
    tool_object().cancel(a);
    EXPECT_FALSE(s.held("a"));
    EXPECT_TRUE(s.held("c") && s.held("beside"));

    deliver(c, answer_about(nullptr));
    EXPECT_EQ(s.heard("a"), "");
    EXPECT_EQ(s.heard("b"), "");
    EXPECT_EQ(s.heard("c").substr(0, std::to_string(c).size() + 11), std::to_string(c) + "/0/brask://");
    EXPECT_EQ(s.heard("beside"), s.heard("c"));
    EXPECT_FALSE(s.held("c")) << "its answer lets go of the answered query's callback";
    tool_object().cancel(c);
    EXPECT_TRUE(s.held("beside")) << "a cookie answered already names nothing";
    tool_object().callbacks.Remove(beside);
    EXPECT_FALSE(s.held("beside"));
}

// The CID an answer is about, in every form an answer may name it: only an answer about the CID
// asked, or one naming none, gives the link.
TEST(QueryController, AnAnswerAboutAnotherCidGivesNoLink) {
    script_state s;
    const std::wstring file = scratch().write(L"asked about.bin", pattern(70000, 2));
    const std::string asked = current(file);
    ASSERT_EQ(asked.size(), 40u);
    std::string lower = asked;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string other = asked;
    other[39] = other[39] == '0' ? '1' : '0';
    const std::string link = content::build_share_link(file.c_str(), tool_object().cid, gcid);
    ASSERT_EQ(link.substr(0, 8), "brask://");

    const struct {
        const char* what;
        bool named;  // whether the answer has a CID field
        std::string cid;
        bool linked;
    } cases[] = {
        {"no CID field", false, "", true},
        {"an empty CID", true, "", true},
        {"the CID asked", true, asked, true},
        {"the CID asked, in lower case", true, lower, true},
        {"another CID", true, other, false},
        {"the CID asked, cut short", true, asked.substr(0, 38), false},
        {"the CID asked and more", true, asked + "00", false},
        {"no hexadecimal digits", true, std::string(40, 'Z'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t cookie = s.ask(c.what);
        ASSERT_GT(cookie, 0);
        deliver(cookie, answer_about(c.named ? c.cid.c_str() : nullptr));
        EXPECT_EQ(s.heard(c.what), std::to_string(cookie) + (c.linked ? "/0/" + link : "/1/"));
        EXPECT_FALSE(s.held(c.what));
    }
}

}  // namespace
