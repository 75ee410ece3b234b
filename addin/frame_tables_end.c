// The end of Hollet.dll's unwind tables: the zero-length entry that closes the list. The link takes
// this object as its crtend.o, after every library (addin/CMakeLists.txt).
static const unsigned end_of_frame_tables[] __attribute__((used, section(".eh_frame"), aligned(4))) = {0};
