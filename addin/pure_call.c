// What a call of a pure virtual function (an object used while it is built or torn down) runs, in
// place of libstdc++'s, which writes to the standard error through the C runtime's _write and
// ends by abort(): a fault of ours, ended as the stack protector ends one (fail_fast.h).
#include "fail_fast.h"

__attribute__((noreturn)) void __cxa_pure_virtual(void) { fail_fast(FAST_FAIL_FATAL_APP_EXIT); }
