// The module's AppID (the class, interface and library ids come from Hollet.idl).
#pragma once
#include <guiddef.h>

// {CC8337B7-F57C-47A5-A800-E10ABC2BC779}
inline constexpr GUID APPID_Hollet = {
    0xcc8337b7, 0xf57c, 0x47a5, {0xa8, 0x00, 0xe1, 0x0a, 0xbc, 0x2b, 0xc7, 0x79}};
