// Who the client says is calling: the operating-system user and the workstation's host
// name, sent with every call to the application server (proto/caller_metadata.h), which
// records them with every change it stores.
#pragma once

#include <string>

namespace host {

struct CallerClaims {
    std::string user;
    std::string host;
};

// This process's user (its password entry, else $USER) and the machine's host name, made
// fit to send: invalid UTF-8 bytes written as "\xHH", control characters as "?", cut to
// the lengths the server accepts.
CallerClaims osCallerClaims();

// `text` made fit to send as a claim of at most `maxChars` characters.
std::string sendableClaim(std::string text, std::size_t maxChars);

}  // namespace host
