// "HOST:PORT" addresses of servers as the settings and the command lines give them ("[V6]:PORT"
// for an IPv6 literal), split and joined the same way by the clients and the server. A server
// on a Unix-domain socket is "unix:PATH" (gRPC's own form): that whole text is its host, and
// its port is 0. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace rdm {

inline constexpr std::string_view kLocalSocketScheme = "unix:";

// Whether `host` names a Unix-domain socket ("unix:/PATH").
inline bool isLocalSocket(std::string_view host) {
    return host.size() > kLocalSocketScheme.size() + 1 &&
           host.substr(0, kLocalSocketScheme.size()) == kLocalSocketScheme && host[kLocalSocketScheme.size()] == '/';
}

// HOST (without brackets) and PORT (1..65535) of an address, or "unix:/PATH" and 0; false
// when malformed.
inline bool splitHostPort(const std::string& address, std::string& host, int& port) {
    if (isLocalSocket(address)) {
        host = address;
        port = 0;
        return true;
    }
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
    host = address.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;  // an IPv6 literal needs its brackets
    }
    port = 0;
    for (char c : address.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 65535) return false;
        port = port * 10 + (c - '0');
    }
    return port > 0 && port <= 65535;
}

// The address of HOST and PORT, an IPv6 literal in brackets; a local socket's host alone.
inline std::string joinHostPort(const std::string& host, int port) {
    if (isLocalSocket(host)) return host;
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace rdm
