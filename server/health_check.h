// invoice_server --check ADDRESS: asks a running server's health service whether it is
// serving, for monitoring scripts.
#pragma once

#include <string>

namespace server {

struct HealthCheckOutcome {
    int exitCode = 0;  // 0 serving, 1 not serving or unreachable, 2 bad options
    std::string message;  // one line in Portuguese
};

// `address` is HOST:PORT ([V6]:PORT for an IPv6 literal). With `caFile` (PEM) the call goes
// over TLS and the server's certificate must be signed by it and name HOST; without it only
// a loopback host may be asked, in plain text. Never waits longer than `deadlineMs`.
HealthCheckOutcome checkHealth(const std::string& address, const std::string& caFile, int deadlineMs);

}  // namespace server
