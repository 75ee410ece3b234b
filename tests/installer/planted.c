// Code that a user who can write a host's folder could plant there: a library, or a program, that
// leaves a file named after itself with ".ran" added once it is loaded or started. Setup and its
// uninstaller must give it no chance. (Loaded in place of the host's runtime, its entry point
// runs although it lacks the functions Hollet.dll imports: Wine binds those to stubs. A planted
// library on Windows would export them.)
#include <windows.h>

static void leave_trace(HMODULE self) {
    wchar_t path[MAX_PATH + 8];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    lstrcpyW(path + n, L".ran");
    HANDLE trace = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (trace != INVALID_HANDLE_VALUE) CloseHandle(trace);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) leave_trace(instance);
    return TRUE;
}

int main(void) {
    leave_trace(NULL);
    return 0;
}
