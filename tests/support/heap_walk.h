// Every heap of the process walked by the system, block by block: each block's header and tail,
// every freed block still filled, the free lists. Under the heap checker (scripts/heap_check/wine)
// this is the walk it makes at every operation, and what it finds is reported there as well.
#pragma once
#include <windows.h>
#include <vector>

inline bool every_heap_valid() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count == 0 || count > heaps.size()) return false;
    for (DWORD i = 0; i < count; ++i)
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    return true;
}
