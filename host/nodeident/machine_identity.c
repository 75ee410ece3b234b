/*
 * Runs the computer name, a newline, the registry's machine GUID, a newline and the selector
 * through one 64-bit hash and prints it as text. The order and bytes of that input decide the
 * result, so a change to either gives machines new identities. A lookup that fails counts as empty
 * text and is not reported.
 */
#include <windows.h>
#include <stdint.h>
#include "machine_identity.h"

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* 64-bit FNV-1a: small and stable; the identity needs no secrecy, only steadiness. */
static void digest(uint64_t* hash, const void* bytes, size_t count) {
    const unsigned char* p = bytes;
    while (count--) {
        *hash ^= *p++;
        *hash *= 0x100000001b3ull;
    }
}

static DWORD computer_name(WCHAR* name, DWORD size) { return GetComputerNameW(name, &size) ? size : 0; }

static DWORD machine_guid(WCHAR* guid, DWORD size) {
    DWORD bytes = size * sizeof(WCHAR);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", RRF_RT_REG_SZ,
                     NULL, guid, &bytes) != ERROR_SUCCESS)
        return 0;
    return lstrlenW(guid);
}

void machine_identity(int selector, char text[MACHINE_IDENTITY_LENGTH + 1]) {
    static const char digits[] = "0123456789ABCDEF";
    static const WCHAR separator = L'\n';
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    WCHAR guid[64];
    uint64_t hash = 0xcbf29ce484222325ull;
    DWORD n;
    int i;

    n = computer_name(name, ARRAY_SIZE(name));
    digest(&hash, name, n * sizeof(WCHAR));
    /* Marks where the name ends: without it, "AB" with "C" would hash like "A" with "BC". */
    digest(&hash, &separator, sizeof separator);
    n = machine_guid(guid, ARRAY_SIZE(guid));
    digest(&hash, guid, n * sizeof(WCHAR));
    digest(&hash, &separator, sizeof separator);
    digest(&hash, &selector, sizeof selector);

    /* Fills from the right, lowest four bits first; 16 digits use up all 64 bits. */
    for (i = MACHINE_IDENTITY_LENGTH - 1; i >= 0; i--) {
        text[i] = digits[hash & 0xf];
        hash >>= 4;
    }
    text[MACHINE_IDENTITY_LENGTH] = 0;
}
