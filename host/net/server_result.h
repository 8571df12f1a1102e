// What every remote method but GeraNF answers, and the check that turns it into the payload.
#pragma once

#include "platform/data/errors.h"

#include <string>

namespace host {

struct ServerResult {
    bool ok = false;
    std::string message;  // Brazilian Portuguese, shown to the user when ok is false
    std::string payload;  // a data packet, or empty
    // A write that failed in transport once its request may have reached the server: it may
    // have been applied. Repeating it blindly could apply it twice; read back instead.
    bool outcomeUnknown = false;
};

// The payload of a successful result; raises platform::Error(result.message) otherwise
// (a generic text when the server sent none).
const std::string& checkResult(const ServerResult& result);
std::string checkResult(ServerResult&& result);  // moves the payload out

}  // namespace host
