// The start of Hollet.dll's unwind tables. The link takes this object as its crtbegin.o, first of
// everything that brings an .eh_frame section (addin/CMakeLists.txt), so that the entries of every
// object after it, up to frame_tables_end.c's terminator, form the one list that frame_tables.c
// registers. Nothing else is in it.
const char hollet_frame_tables[] __attribute__((used, section(".eh_frame"), aligned(4))) = {};
