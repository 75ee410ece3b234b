// The number of C++ heap blocks alive in this test program: the global operator new and delete
// are replaced to count them, so that a jump past a destructor shows as a block left behind.
#pragma once

long live_blocks();
