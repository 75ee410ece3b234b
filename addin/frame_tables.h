// Hollet.dll's unwind tables (frame_tables_begin.c to frame_tables_end.c) and the unwinder linked
// into the module, which C++ exceptions thrown in it use.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Registers the tables with the module's own unwinder, whatever libgcc the host has loaded. Before
// any other code of the module runs at attach: kernel32 and the module's own memory only.
void register_frame_tables(void);

// Takes them back, when registered. Once no code of the module runs any more: after the C runtime's
// detach at an unload, or after a refused attach.
void deregister_frame_tables(void);

#ifdef __cplusplus
}
#endif
