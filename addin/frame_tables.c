// gcc's crtbegin.o, which the link leaves out (addin/CMakeLists.txt), registers the tables with the
// unwinder of a shared libgcc when the host has one loaded (found by name and loaded again under the
// loader lock), and the module's own unwinder then finds no entry for any exception thrown in it.
// Here they go to the statically linked unwinder alone.
#include "frame_tables.h"

extern const char hollet_frame_tables[];

// The unwinder's record of one registered list (libgcc's struct object, six pointers in gcc 12),
// kept in storage of the caller's; room for more.
struct frame_object {
    void* words[16];
};
void __register_frame_info(const void* begin, struct frame_object* object);
void* __deregister_frame_info(const void* begin);

static struct frame_object registration;
// The unwinder aborts on a list it does not hold; a refused attach may be followed by a detach.
static int registered;

void register_frame_tables(void) {
    __register_frame_info(hollet_frame_tables, &registration);
    registered = 1;
}

void deregister_frame_tables(void) {
    if (!registered) return;
    __deregister_frame_info(hollet_frame_tables);
    registered = 0;
}
