// Passwords kept as Argon2id hashes (libsodium's crypto_pwhash, in its encoded form that
// carries the salt and the limits), never in the clear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// The work one hash costs. Stored hashes carry their own limits, so a verify costs what the
// hash was made with.
struct PasswordCost {
    unsigned long long operations;
    std::size_t memoryBytes;
    static PasswordCost moderate();  // libsodium's moderate limits: what users' passwords get
    static PasswordCost minimum();  // the least libsodium allows (only for tests that hash many)
};

std::string hashPassword(std::string_view password, PasswordCost cost = PasswordCost::moderate());
// False for a wrong password and for a hash that is not one of ours.
bool verifyPassword(std::string_view hash, std::string_view password);

// Why `password` may not be a user's new one ("A nova senha deve ter de 8 a 1024
// caracteres."); empty when it may.
std::string newPasswordProblem(std::string_view password);

}  // namespace server
