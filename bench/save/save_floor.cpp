// The platform's floor under a Save: what the same work costs through the same system calls
// without the add-in. The lines of a UTF-8 file (LF after each) are held one by one, as a script's
// table holds them; each call gathers them with CR LF after each into chunks of about 256 KiB,
// converts each chunk to code page 936 as Save does (UTF-8 to UTF-16 to code page 936, one pass
// each), writes it to a new file beside the target, then flushes and closes that file and puts it
// in the target's place (ReplaceFileW; a move when there is no target yet).
// Usage: bench_save_floor LINES TARGET CALLS   prints the microseconds per call, the best of up
// to twenty rounds.
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>
#include "bench/clock.h"

namespace {

constexpr size_t chunk_limit = 256 * 1024;

using bench::microseconds_now;

// The lines of the file, each on its own as a script's table holds them.
bool read_lines(const wchar_t* path, std::vector<std::string>& lines) {
    FILE* in = _wfopen(path, L"rb");
    if (!in) return false;
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
    for (size_t begin = 0; begin < bytes.size();) {
        size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        lines.emplace_back(bytes, begin, end - begin);
        begin = end + 1;
    }
    return true;
}

// One pass of each converter into buffers sized for the most it can give.
bool write_chunk(HANDLE file, const char* utf8, size_t count, std::vector<wchar_t>& wide, std::string& out) {
    if (wide.size() < count) wide.resize(count);
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(count), wide.data(), static_cast<int>(count));
    if (out.size() < 2 * static_cast<size_t>(units)) out.resize(2 * static_cast<size_t>(units));
    const int length = WideCharToMultiByte(936, 0, wide.data(), units, out.data(),
                                           static_cast<int>(out.size()), nullptr, nullptr);
    if (units <= 0 || length <= 0) return false;
    DWORD written = 0;
    for (int done = 0; done < length; done += static_cast<int>(written))
        if (!WriteFile(file, out.data() + done, static_cast<DWORD>(length - done), &written, nullptr) ||
            written == 0)
            return false;
    return true;
}

bool save_once(const std::wstring& target, const std::wstring& beside, const std::vector<std::string>& lines,
               std::string& chunk, std::vector<wchar_t>& wide, std::string& out) {
    HANDLE file = CreateFileW(beside.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t used = 0;
    for (const std::string& line : lines) {
        if (used + line.size() + 2 > chunk.size()) chunk.resize(used + line.size() + 2);
        std::memcpy(&chunk[used], line.data(), line.size());
        used += line.size();
        chunk[used++] = '\r';
        chunk[used++] = '\n';
        if (used >= chunk_limit) {
            ok = ok && write_chunk(file, chunk.data(), used, wide, out);
            used = 0;
        }
    }
    if (used > 0) ok = ok && write_chunk(file, chunk.data(), used, wide, out);
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    if (!ok) return false;
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES)
        return MoveFileExW(beside.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return ReplaceFileW(target.c_str(), beside.c_str(), nullptr, 0, nullptr, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const int calls = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    if (calls < 1) return 2;
    std::vector<std::string> lines;
    if (!read_lines(argv[1], lines)) return 1;
    const std::wstring target = argv[2];
    const std::wstring beside = target + L".floor.tmp";
    std::string chunk(chunk_limit + 1024, '\0');
    std::vector<wchar_t> wide;
    std::string out;
    if (!save_once(target, beside, lines, chunk, wide, out)) return 1;  // the target exists from here on

    const int rounds = std::min(calls, 20);
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const int round_calls = calls / rounds;
        const double start = microseconds_now();
        for (int i = 0; i < round_calls; ++i)
            if (!save_once(target, beside, lines, chunk, wide, out)) return 1;
        best = std::min(best, (microseconds_now() - start) / round_calls);
    }
    std::printf("%.2f\n", best);
    return 0;
}
