// The sweep executable's own file calls: the add-in's code, linked into this executable, calls the
// system through import slots, and here those slots lead to functions of this file instead. Each
// passes the call on to the system's function unless an armed countdown makes it the call that
// fails. Hollet.dll itself keeps calling the system directly.
#pragma once
#include <windows.h>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include "tests/support/failure_countdown.h"

namespace file_sweep {

// Arms the countdown for the calling thread: the n-th file call from now (n counts from 1) fails,
// and with failure_mode::from_then_on every one after it as well.
void fail_call(unsigned long n, failure_mode mode);

// Arms it for the n-th call of the named function instead (calls of other functions do not
// count): that one fails, and with failure_mode::from_then_on every file call after it as well.
void fail_call_of(const char* function, unsigned long n, failure_mode mode);
void fail_first_call_of(const char* function, failure_mode mode);

// Makes every call of the named functions fail, and no other call, until stop_failing(). The
// names must outlive the arming (string literals).
void fail_every_call_of(std::initializer_list<const char*> functions);

// Disarms it; true when the n-th call was reached (and failed) since arming, or a call of the
// functions that fail every time was made.
bool stop_failing();

// The name of the first call that failed since the last arming, or "" when none did.
const char* failed_call();

// What a refused ReplaceFileW does to the target before it answers, as the system's does.
enum class replace_refusal {
    target_kept,     // nothing (ERROR_UNABLE_TO_REMOVE_REPLACED)
    target_removed,  // takes it away (ERROR_UNABLE_TO_MOVE_REPLACEMENT)
    target_renamed,  // moves it to its name with renamed_target_suffix (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
};
inline constexpr wchar_t renamed_target_suffix[] = L".replaced";
void refuse_replace_as(replace_refusal refusal);

// While set, WriteFile writes at most this many bytes a call and says so, as a write the system
// shortens without failing does.
void cap_writes(std::optional<DWORD> bytes);

// While set, the size a folder's entry reports for every file (GetFileAttributesExW,
// FindFirstFileW) is this one, as an entry that lags behind a file being written would.
void report_entry_size(std::optional<uint64_t> size);

// Whether the named function of that module (as the import table names both) goes through here.
bool sweeps(const char* module, const char* function);

}  // namespace file_sweep
