/*
 * Makes and checks password hashes through libsodium and applies the length rule for new
 * passwords. The salt and limits travel inside the hash string, so verifyPassword needs no cost
 * argument.
 */
#include "server/access/password_hash.h"

#include "server/access/sodium_init.h"

#include <sodium.h>

#include <stdexcept>

namespace server {

namespace {

constexpr std::size_t kMinPasswordChars = 8;
// At four bytes at most per UTF-8 character, 1024 characters fit the 4096 bytes that AccessControl
// still verifies; raise both together.
constexpr std::size_t kMaxPasswordChars = 1024;

// Counts the bytes that do not continue a UTF-8 character: "ção" has 5 bytes and counts as 3.
std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string newPasswordProblem(std::string_view password) {
    const std::size_t n = characters(password);
    if (n < kMinPasswordChars || n > kMaxPasswordChars)
        return "A nova senha deve ter de " + std::to_string(kMinPasswordChars) + " a " +
               std::to_string(kMaxPasswordChars) + " caracteres.";
    return {};
}

PasswordCost PasswordCost::moderate() { return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE}; }

PasswordCost PasswordCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// The salt is random, so hashing the same password twice gives different strings; compare with
// verifyPassword, not with ==.
std::string hashPassword(std::string_view password, PasswordCost cost) {
    requireSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.operations, cost.memoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("sem memória para calcular o resumo da senha");
    return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
    requireSodium();
    // libsodium expects a NUL-terminated string, which a view need not be. The strict limit leaves
    // room for the terminator in the zeroed copy.
    if (hash.size() >= crypto_pwhash_STRBYTES) return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    hash.copy(stored, hash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

}  // namespace server
