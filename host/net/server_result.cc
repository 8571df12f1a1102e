/*
 * Turns a ServerResult into its payload or a platform::Error, so a refused operation reaches the
 * caller as an exception.
 */
#include "host/net/server_result.h"

namespace host {

namespace {

[[noreturn]] void raiseFailure(const ServerResult& result) {
    if (result.message.empty())
        throw platform::Error("O servidor de aplicação recusou a operação sem informar o motivo.");
    throw platform::Error(result.message);
}

}  // namespace

const std::string& checkResult(const ServerResult& result) {
    if (!result.ok) raiseFailure(result);
    return result.payload;
}

std::string checkResult(ServerResult&& result) {
    if (!result.ok) raiseFailure(result);
    // A member of a named reference is copied on return unless moved explicitly.
    return std::move(result.payload);
}

}  // namespace host
