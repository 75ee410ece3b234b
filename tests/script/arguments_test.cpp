// The argument conventions of the script methods, on a real Lua state of the host's runtime.
#include <gtest/gtest.h>
#include <string>
#include "script/arguments.h"
#include "zqlrt_host.h"

namespace {

// The destructor closes the state even when a failed ASSERT returns early from the test body,
// which frees every value pushed on it.
struct lua_state {
    lua_State* L = luaL_newstate();
    ~lua_state() { lua_close(L); }
};

// Pushes the value that `expression` evaluates to.
void push(lua_State* L, const char* expression) {
    std::string chunk = std::string("return ") + expression;
    // A failed ASSERT returns from push alone; the calling test goes on without the value.
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
}

// Lua converts numbers to text on request, so 12 and 2.5 must be refused by their type, while the
// empty string must give a pointer and not null.
TEST(ScriptArguments, OptionalStringIsGivenOnlyForStrings) {
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"'txt'", "txt"}, {"''", ""},        {"12", nullptr}, {"2.5", nullptr},
        {"nil", nullptr}, {"true", nullptr}, {"{}", nullptr}, {"print", nullptr},
    };
    for (const auto& c : cases) {
        lua_state s;
        lua_pushnil(s.L);  // stand-in for the object at position 1
        push(s.L, c.value);
        const char* got = script::optional_string(s.L, 2);
        if (c.expected) {
            ASSERT_NE(got, nullptr) << c.value;
            EXPECT_STREQ(got, c.expected) << c.value;
        } else {
            EXPECT_EQ(got, nullptr) << c.value;
        }
        EXPECT_EQ(lua_type(s.L, 2), lua_type(s.L, -1)) << "the argument is left as it was";
    }
    lua_state s;
    EXPECT_EQ(script::optional_string(s.L, 5), nullptr) << "a missing argument";
}

// The truth rules are Lua's, not C's: 0, the empty string and an empty table all count as true.
TEST(ScriptArguments, BooleanIsFalseOnlyForNilFalseAndMissing) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {
        {"nil", false}, {"false", false}, {"true", true}, {"0", true}, {"''", true}, {"{}", true},
    };
    for (const auto& c : cases) {
        lua_state s;
        lua_pushnil(s.L);
        push(s.L, c.value);
        EXPECT_EQ(script::read_boolean(s.L, 2), c.expected) << c.value;
    }
    lua_state s;
    EXPECT_FALSE(script::read_boolean(s.L, 2)) << "a missing argument";
}

TEST(ScriptArguments, RequiredStringAcceptsNumbersAndEndsAtNul) {
    lua_state s;
    lua_pushnil(s.L);
    lua_pushinteger(s.L, 42);
    EXPECT_STREQ(script::check_string(s.L, 2), "42");
    // Pushed with its length of 3, the Lua string keeps the zero byte; the C string read back ends
    // there, after one character.
    lua_pushlstring(s.L, "a\0b", 3);
    EXPECT_STREQ(script::check_string(s.L, 3), "a");
}

// The cookie, or nothing when the number names none.
int read_cookie(lua_State* L) {
    int32_t cookie = 0;
    if (!script::check_cookie(L, 1, &cookie)) return 0;
    lua_pushinteger(L, cookie);
    return 1;
}

TEST(ScriptArguments, CookieIsAnIntegerOf32BitsAndOtherNumbersNameNone) {
    lua_state s;
    enum { cookie, none, raises };
    const struct {
        const char* value;
        int kind;
        lua_Integer expected;
    } cases[] = {
        {"7", cookie, 7},
        {"'12'", cookie, 12},
        {"-3", cookie, -3},
        {"0", cookie, 0},
        {"2^31 - 1", cookie, 2147483647},
        {"-2^31", cookie, -2147483647 - 1},
        {"7 + 2^32", none, 0},
        {"7 - 2^32", none, 0},
        {"2^31", none, 0},
        {"-2^31 - 1", none, 0},
        {"1.6", none, 0},
        {"7 - 0.4", none, 0},
        {"'7.5'", none, 0},
        {"1/0", none, 0},
        {"-1/0", none, 0},
        {"0/0", none, 0},
        {"'x'", raises, 0},
        {"nil", raises, 0},
        {"{}", raises, 0},
        {"true", raises, 0},
    };
    for (const auto& c : cases) {
        lua_pushcfunction(s.L, read_cookie);
        push(s.L, c.value);
        const int status = lua_pcall(s.L, 1, 1, 0);
        EXPECT_EQ(status == 0, c.kind != raises) << c.value;
        if (c.kind == cookie) {
            EXPECT_TRUE(lua_isnumber(s.L, -1)) << c.value;
            EXPECT_EQ(lua_tointeger(s.L, -1), c.expected) << c.value;
        } else if (c.kind == none) {
            EXPECT_TRUE(lua_isnil(s.L, -1)) << c.value;
        } else {
            EXPECT_NE(
                std::string(lua_tostring(s.L, -1)).find("bad argument #1 to '?' (number expected, got "),
                std::string::npos)
                << lua_tostring(s.L, -1);
        }
        lua_pop(s.L, 1);
    }
}

}  // namespace
