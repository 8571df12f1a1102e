/*
 * Makes random session tokens and the digests they are looked up by, both through libsodium.
 */
#include "server/access/session_token.h"

#include "server/access/sodium_init.h"

#include <sodium.h>

namespace server {

std::string newSessionToken() {
    requireSodium();
    unsigned char bits[32];
    randombytes_buf(bits, sizeof bits);
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // 32 bytes take 43 characters without padding; the encoded length also counts the closing
    // zero.
    char text[sodium_base64_ENCODED_LEN(sizeof bits, variant)];
    sodium_bin2base64(text, sizeof text, bits, sizeof bits, variant);
    sodium_memzero(bits, sizeof bits);
    return text;
}

// Without a salt, since the same token must give the same key on each call.
std::string tokenDigest(std::string_view token) {
    requireSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace server
