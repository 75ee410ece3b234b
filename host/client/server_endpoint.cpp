/*
 * Settles which server queries go to and how long they may take, with environment variables
 * overriding the defaults. The caller's host and port are checked first, so a bad pair fails even
 * when a redirect is set. A redirect is split into name and port text, and both are checked before
 * either replaces the result.
 */
#include "server_endpoint.h"
#include <cwctype>

namespace {

constexpr DWORD default_timeout_ms = 10000;

// The variable's value; empty when it is unset or empty.
std::wstring environment_text(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        // On success n leaves out the terminator and is below the buffer size. Otherwise it is the
        // size needed, so the buffer grows and the variable is read again.
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

// A decimal number without sign or spaces, within [1, limit].
bool parse_decimal(const std::wstring& text, unsigned long long limit, unsigned long long& out) {
    // Nineteen digits stay below 10^19, which fits 64 bits, so the sum below cannot wrap.
    if (text.empty() || text.size() > 19) return false;
    unsigned long long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    if (value == 0 || value > limit) return false;
    out = value;
    return true;
}

bool usable_host(const std::wstring& host) {
    if (host.empty()) return false;
    for (wchar_t c : host)
        if (std::iswspace(c) || c == L'/' || c == L'@' || c == L'?' || c == L'#') return false;
    return true;
}

}  // namespace

HRESULT resolve_server_endpoint(const wchar_t* host, LONG port, server_endpoint& out) {
    if (!host || !usable_host(host) || port <= 0 || port > 65535) return E_INVALIDARG;
    out.host = host;
    out.port = static_cast<INTERNET_PORT>(port);

    std::wstring redirect = environment_text(L"ZQ_QUERY_SERVER");
    if (redirect.empty()) return S_OK;

    // host:port, [v6-address]:port, or a host alone.
    std::wstring name = redirect, port_text;
    if (redirect[0] == L'[') {
        size_t close = redirect.find(L']');
        if (close == std::wstring::npos) return E_INVALIDARG;
        name = redirect.substr(1, close - 1);
        std::wstring rest = redirect.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != L':') return E_INVALIDARG;
            port_text = rest.substr(1);
            if (port_text.empty()) return E_INVALIDARG;
        }
    } else if (size_t colon = redirect.rfind(L':'); colon != std::wstring::npos) {
        name = redirect.substr(0, colon);
        port_text = redirect.substr(colon + 1);
        // A bare IPv6 address is refused: "::1" splits into name ":" and port "1", and the colon
        // left in the name gives it away.
        if (port_text.empty() || name.find(L':') != std::wstring::npos) return E_INVALIDARG;
    }
    if (!usable_host(name)) return E_INVALIDARG;
    // Without port text the caller's port stays: "[::1]" keeps it, "[::1]:81" makes it 81.
    unsigned long long redirected_port = out.port;
    if (!port_text.empty() && !parse_decimal(port_text, 65535, redirected_port)) return E_INVALIDARG;
    out.host = name;
    out.port = static_cast<INTERNET_PORT>(redirected_port);
    return S_OK;
}

DWORD query_timeout_ms() {
    unsigned long long value = 0;
    if (parse_decimal(environment_text(L"ZQ_QUERY_TIMEOUT_MS"), 0x7fffffff, value))
        return static_cast<DWORD>(value);
    return default_timeout_ms;
}
