// Allocation failures in Save: the file holds exactly the lines and the result is 1, or the
// result is nil. Enough lines for the export to convert and write several chunks.
#include <windows.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "host/runtime/runtime_api.h"
#include "sweep.h"
#include "sweep_scene.h"
#include "ui/text_export.h"

namespace alloc_sweep {
namespace {

// Owns one Lua state and closes it when the scope ends, also when an assertion leaves the test
// early. Copies are deleted because two owners would close the same state twice. luaL_newstate may
// return null, so the user checks get() and the destructor tests L_.
class lua_state {
public:
    lua_state() : L_(luaL_newstate()) {}
    lua_state(const lua_state&) = delete;
    lua_state& operator=(const lua_state&) = delete;
    ~lua_state() {
        if (L_) lua_close(L_);
    }
    lua_State* get() const { return L_; }

private:
    lua_State* L_;
};

std::string file_bytes(const std::wstring& path) {
    // Binary mode keeps the CR of each CR LF pair, which the comparison needs. A file that cannot
    // be opened reads as an empty string and so fails the comparison.
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string cp936_of(const std::string& utf8) {
    // Both buffers start at an upper bound and shrink to the returned length: UTF-8 gives at most
    // one UTF-16 unit per byte, and code page 936 takes at most two bytes per unit.
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    std::string out(2 * wide.size(), '\0');
    out.resize(WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

TEST(AllocationSweep, SaveWritesEveryLineOnceOrReturnsNil) {
    std::vector<std::string> lines;
    std::string expected;
    // The letters and the CR LF alone make 152 bytes a line, so 4000 lines give at least 608000
    // bytes, above the 524288 asserted below.
    for (int i = 1; i <= 4000; ++i) {
        std::string line =
            "\xe8\xa1\x8c " + std::to_string(i) + ": " + std::string(150, static_cast<char>('a' + i % 26));
        expected += cp936_of(line) + "\r\n";
        lines.push_back(std::move(line));
    }
    ASSERT_GT(expected.size(), 2u * 256 * 1024) << "too few lines for more than one chunk";
    const std::wstring path = scratch().prefix() + L"saved list with a long name.txt";
    std::string utf8_path;
    for (wchar_t c : path) utf8_path += static_cast<char>(c);  // the scratch folder is ASCII

    lua_state state;
    lua_State* L = state.get();
    ASSERT_NE(L, nullptr);
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(L, lines[i].data(), lines[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    const int table = lua_gettop(L);

    struct answer {
        int status = -1;
        bool one = false;   // the result was the number 1
        bool none = false;  // no result
    };
    // Without the deletion, a right file from an earlier run could pass for the output of a run
    // that wrote nothing.
    sweep([&] { DeleteFileW(path.c_str()); },
          [&] {
              answer a;
              lua_settop(L, table);
              lua_pushcfunction(L, ui::save_text_list);
              lua_pushboolean(L, 1);  // the script object's place
              lua_pushstring(L, utf8_path.c_str());
              lua_pushvalue(L, table);
              // LUA_MULTRET keeps the true number of results; a fixed count would pad with nil and
              // make an empty return look like a returned nil.
              a.status = lua_pcall(L, 3, LUA_MULTRET, 0);
              const int results = lua_gettop(L) - table;
              a.none = a.status == 0 && results == 0;
              a.one = a.status == 0 && results == 1 && lua_isnumber(L, -1) && lua_tointeger(L, -1) == 1;
              lua_settop(L, table);
              return a;
          },
          [&](const answer& a) {
              if (a.none) return failure();
              if (!a.one) return wrong("status " + std::to_string(a.status));
              const std::string written = file_bytes(path);
              if (written == expected) return right();
              return wrong("1 with " + std::to_string(written.size()) + " bytes in the file instead of " +
                           std::to_string(expected.size()));
          });
}

}  // namespace
}  // namespace alloc_sweep
