// A Hollet.dll of a newer release whose registration fails halfway: it replaces the class's key, as
// a registration does, and then gives up. The installer suite upgrades to it, to show that the copy
// installed before stays installed, registered and listed.
#include <windows.h>

#define CLASS_KEY L"CLSID\\{A0F77769-8457-4A3A-A15C-CE5A862C7675}"

static HINSTANCE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

static void remove_class_key(void) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, CLASS_KEY);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, CLASS_KEY);
}

STDAPI DllRegisterServer(void) {
    wchar_t path[MAX_PATH];
    HKEY key;
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    remove_class_key();
    if (length && RegCreateKeyExW(HKEY_CLASSES_ROOT, CLASS_KEY L"\\InprocServer32", 0, NULL, 0, KEY_WRITE,
                                  NULL, &key, NULL) == ERROR_SUCCESS) {
        RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE*)path, (length + 1) * sizeof(wchar_t));
        RegCloseKey(key);
    }
    return E_FAIL;
}

STDAPI DllUnregisterServer(void) {
    remove_class_key();
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    *out = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow(void) { return S_OK; }
