// What every remote method but GeraNF answers, and the check that turns it into the payload.
#pragma once

#include "host/net/net_export.h"

#include "platform/data/errors.h"

#include <string>

namespace host {

struct HOST_NET_EXPORT ServerResult {
    bool ok = false;
    std::string message;  // Brazilian Portuguese, shown to the user when ok is false
    std::string payload;  // a data packet, or empty
    // A write that failed in transport once its request may have reached the server: it may
    // have been applied. Repeating it blindly could apply it twice; read back instead.
    bool outcomeUnknown = false;
};

// The payload of a successful result; raises platform::Error(result.message) otherwise
// (a generic text when the server sent none).
HOST_NET_EXPORT const std::string& checkResult(const ServerResult& result);
HOST_NET_EXPORT std::string checkResult(ServerResult&& result);  // moves the payload out

}  // namespace host
