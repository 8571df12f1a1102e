// Who made a call, as the server records it with every stored change: the operating-system
// user and workstation the client claims in its metadata (proto/caller_metadata.h) and,
// over TLS with a client certificate, the certificate's subject.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

struct Caller {
    std::string user;     // empty: the client sent none
    std::string host;
    std::string subject;  // empty without a client certificate
};

// The caller from its claims. A claim must be valid UTF-8, hold no control character and
// fit its length (proto/caller_metadata.h); otherwise ServiceError refuses the call,
// naming the claim but never quoting it.
Caller callerFromClaims(std::optional<std::string_view> user, std::optional<std::string_view> host,
                        std::string subject = {});

}  // namespace server
