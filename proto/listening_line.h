// The line the server prints on standard output once it listens, "listening on HOST:PORT"
// (an IPv6 host in brackets) or "listening on unix:PATH" on a local socket, and its reader:
// whoever starts the server as a process (the host, the tests, the tools, the benchmarks)
// learns the chosen port from it. Qt-free.
#pragma once

#include "proto/host_port.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace rdm {

struct ListeningAddress {
    std::string host;  // without brackets; "unix:PATH" on a local socket
    int port = 0;  // 0 on a local socket
};

inline constexpr std::string_view kListeningPrefix = "listening on ";

// "HOST:PORT" is the server's own listen address text.
inline std::string listeningLine(std::string_view hostPort) {
    return std::string(kListeningPrefix) + std::string(hostPort);
}

// The address of one line of output (its line break and trailing blanks ignored), or
// nothing when the line is not a listening line with a port in 1..65535 or a local socket.
inline std::optional<ListeningAddress> parseListeningLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.substr(0, kListeningPrefix.size()) != kListeningPrefix) return std::nullopt;
    line.remove_prefix(kListeningPrefix.size());
    if (isLocalSocket(line)) return ListeningAddress{std::string(line), 0};
    const std::size_t colon = line.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view host = line.substr(0, colon);
    const std::string_view portText = line.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of(": \t") != std::string_view::npos) {
        return std::nullopt;
    }
    int port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) return std::nullopt;
    return ListeningAddress{std::string(host), port};
}

}  // namespace rdm
