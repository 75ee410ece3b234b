/*
 * Parses a numeric listening address and formats one for display. Brackets choose IPv6, anything
 * else is tried as IPv4, and both branches leave the port text to one shared check. The loopback
 * flag set here lets the caller decide whether the address needs extra permission.
 */
#include "queryd/listen_address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

std::optional<listen_address> parse_listen_address(const std::string& text, std::string& error) {
    // Set in advance, so each early return below already carries a message.
    error = "\"" + text + "\" is not an IP:PORT address";
    listen_address address;
    std::string port_text;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        // For "[::1]:8080" close is 4, so the host is the 3 characters from 1 and the port starts
        // at 6.
        address.host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
        in6_addr v6;
        if (inet_pton(AF_INET6, address.host.c_str(), &v6) != 1) return std::nullopt;
        address.ipv6 = true;
        address.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    } else {
        std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        address.host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        in_addr v4;
        // inet_pton takes only the full dotted-quad form, never a host name.
        if (inet_pton(AF_INET, address.host.c_str(), &v4) != 1) return std::nullopt;
        address.loopback = (ntohl(v4.s_addr) >> 24) == 127;
    }
    // At most five digits and no sign or space, so stoi can neither throw nor overflow; 99999 gets
    // through to the range check.
    if (port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    address.port = std::stoi(port_text);
    if (address.port > 65535) {
        error = "port " + port_text + " is out of range";
        return std::nullopt;
    }
    error.clear();
    return address;
}

// The port is separate because address.port stays 0 when a free port was asked for.
std::string format_address(const listen_address& address, int port) {
    std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(port);
}
