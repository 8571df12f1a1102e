// libsodium made ready once per process, before its first use.
#pragma once

namespace server {

// Throws std::runtime_error when libsodium cannot start (no source of randomness).
void requireSodium();

}  // namespace server
