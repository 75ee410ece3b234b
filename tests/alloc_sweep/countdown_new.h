// The sweep executable's own global operator new, in every form: an armed countdown makes the
// n-th allocation of the arming thread fail, and with it, when told so, every later one.
#pragma once
#include "tests/support/failure_countdown.h"

namespace alloc_sweep {

// Arms the countdown for the calling thread: n counts from 1.
void fail_allocation(unsigned long n, failure_mode mode);

// Disarms it; true when the n-th allocation was reached (and failed) since arming.
bool stop_failing();

}  // namespace alloc_sweep
