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

// check_integer refuses an argument by raising a Lua error; running it as a C function under
// lua_pcall turns that into a status and a message.
int read_integer(lua_State* L) {
    lua_pushinteger(L, script::check_integer(L, 1));
    return 1;
}

TEST(ScriptArguments, IntegerAcceptsNumericTextAndRefusesOthers) {
    lua_state s;
    const struct {
        const char* value;
        bool ok;
        lua_Integer expected;
    } cases[] = {
        {"7", true, 7}, {"'12'", true, 12}, {"-3", true, -3}, {"'x'", false, 0}, {"nil", false, 0},
    };
    for (const auto& c : cases) {
        lua_pushcfunction(s.L, read_integer);
        push(s.L, c.value);
        int status = lua_pcall(s.L, 1, 1, 0);
        EXPECT_EQ(status == 0, c.ok) << c.value;
        if (c.ok)
            EXPECT_EQ(lua_tointeger(s.L, -1), c.expected) << c.value;
        else
            EXPECT_NE(std::string(lua_tostring(s.L, -1)).find("bad argument #1"), std::string::npos);
        // lua_pcall took the function and its argument and left one value, result or message;
        // popping it empties the shared stack for the next row.
        lua_pop(s.L, 1);
    }
}

}  // namespace
