// A library that holds the add-in's code in a folder of its own, apart from the test program,
// so that the add-in's folder and the executable's folder differ for com_dll::load.
#include <windows.h>
#include "query/win32/com_dll.h"

extern "C" __declspec(dllexport) BOOL probe_load(const wchar_t* path) {
    zq::win32::com_dll dll;
    const bool loaded = dll.load(path);
    dll.unload();
    return loaded;
}
