/*
 * Starts libsodium behind a function-local static, so concurrent first calls start it once and a
 * failure is remembered.
 */
#include "server/access/sodium_init.h"

#include <sodium.h>

#include <stdexcept>

namespace server {

void requireSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium não pôde ser iniciada");
}

}  // namespace server
