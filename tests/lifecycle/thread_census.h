// The threads of this process, and the wait for the end of those that came after a census.
#pragma once
#include <windows.h>
#include <set>

namespace thread_census {

using ids = std::set<DWORD>;

// The ids of the process's threads now.
ids take();

// Waits until no thread runs in the process that was not among before, up to limit_ms in all;
// false when one still runs then (or the threads cannot be listed).
bool wait_for_the_rest(const ids& before, DWORD limit_ms);

}  // namespace thread_census
