#pragma once

// The add-in's own bad-argument code, stored with SetLastError for a null or empty required text.
inline constexpr unsigned long ERR_BAD_ARGUMENT = 20100001;  // 0x0132B3A1
