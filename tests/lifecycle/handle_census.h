// The process's open kernel handles, counted by the kind of object each names.
#pragma once
#include <map>
#include <string>

namespace handle_census {

// Object type name ("Semaphore", "Mutant", "Event", "File", ...) -> open handles of that type.
using counts = std::map<std::wstring, long>;

// Every handle the process holds, found by asking about each handle value in turn (Wine answers
// 0 to GetProcessHandleCount) and named through NtQueryObject.
counts take();

long total(const counts& c);

// "Semaphore +2, Mutant +1": the types whose count differs from before to after.
std::string differences(const counts& before, const counts& after);

}  // namespace handle_census
