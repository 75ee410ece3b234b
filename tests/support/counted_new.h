// The global operator new and delete of a test program, replaced to count the blocks alive (a jump
// past a destructor shows as a block left behind) and to fail on request, as running out of memory
// would: the n-th allocation from the arming throws std::bad_alloc, once.
#pragma once

long live_blocks();

// Arms the failure of the n-th allocation from now; n <= 0 disarms it.
void fail_new_after(long n);
// Whether the armed allocation failed; disarms.
bool new_failed();
