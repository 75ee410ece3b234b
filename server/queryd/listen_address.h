#pragma once
#include <optional>
#include <string>

// An address to listen on, given as IPv4:PORT or [IPv6]:PORT; port 0 asks for a free one.
struct listen_address {
    std::string host;  // the numeric address without brackets
    int port = 0;
    bool ipv6 = false;
    bool loopback = false;
};

std::optional<listen_address> parse_listen_address(const std::string& text, std::string& error);

// 127.0.0.1:PORT or [::1]:PORT
std::string format_address(const listen_address& address, int port);
