#include "handle_census.h"
#include <windows.h>
#include <winternl.h>
#include "tests/support/utf8.h"

namespace handle_census {
namespace {

// The type's name, or empty when value names no handle.
std::wstring type_of(HANDLE value) {
    alignas(8) unsigned char buffer[1024];
    ULONG length = 0;
    if (NtQueryObject(value, ObjectTypeInformation, buffer, sizeof buffer, &length) != 0) return {};
    const auto* info = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
    return std::wstring(info->TypeName.Buffer, info->TypeName.Length / sizeof(wchar_t));
}

}  // namespace

counts take() {
    // Values are handed out from the lowest free slot, so a long run of free ones ends the table.
    constexpr ULONG_PTR free_run_limit = 4096;
    counts found;
    ULONG_PTR free_run = 0;
    for (ULONG_PTR value = 4; free_run < free_run_limit; value += 4) {
        DWORD flags;
        if (!GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++free_run;
            continue;
        }
        free_run = 0;
        std::wstring type = type_of(reinterpret_cast<HANDLE>(value));
        ++found[type.empty() ? L"(unnamed)" : type];
    }
    return found;
}

long total(const counts& c) {
    long sum = 0;
    for (const auto& [type, n] : c) sum += n;
    return sum;
}

std::string differences(const counts& before, const counts& after) {
    counts change = after;
    for (const auto& [type, n] : before) change[type] -= n;
    std::string text;
    for (const auto& [type, n] : change) {
        if (n == 0) continue;
        if (!text.empty()) text += ", ";
        text += utf8(type) + (n > 0 ? " +" : " ") + std::to_string(n);
    }
    return text.empty() ? "none" : text;
}

}  // namespace handle_census
