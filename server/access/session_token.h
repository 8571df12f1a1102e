// Session tokens: 256 random bits, sent by the client as text; the store keeps only their
// SHA-256, so a copy of the store opens no session.
#pragma once

#include <string>
#include <string_view>

namespace server {

// 43 characters of URL-safe base64.
std::string newSessionToken();
// The SHA-256 of a token, in hex: the key of its session in the store.
std::string tokenDigest(std::string_view token);

}  // namespace server
