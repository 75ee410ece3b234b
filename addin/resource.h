/* DllRegisterServer runs resource 101 before 102; unregistering takes them in reverse. */
#define IDS_PROJNAME      100
#define IDR_HOLLET        101
#define IDR_MAINOBJ       102
