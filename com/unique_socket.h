// The owner of a Winsock socket; a header of its own, since winsock2.h must come before windows.h.
#pragma once
#include <winsock2.h>
#include "unique_handle.h"

namespace com {

struct socket_traits {
    using type = SOCKET;
    static type invalid() noexcept { return INVALID_SOCKET; }
    static bool close(type s) noexcept { return closesocket(s) == 0; }
};

using unique_socket = unique_any<socket_traits>;

}  // namespace com
