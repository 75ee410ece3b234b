/* The call log of a test double: one line per event, appended to the file that the environment
   variable HOLLET_CALL_LOG names (nothing is written when it is unset). The file is opened and
   closed for every line, so a line written just before the library is unloaded is kept. */
#ifndef HOLLET_CALL_LOG_H
#define HOLLET_CALL_LOG_H

void call_log(const char* format, ...);

/* A call into the double from another module: logged like call_log, with " under the loader lock"
   appended when the calling thread holds the loader lock, as it does inside any DllMain, where no
   module may call into another. */
void call_log_arrival(const char* format, ...);

/* Whether the calling thread holds the loader lock. */
int call_log_under_loader_lock(void);

#endif
