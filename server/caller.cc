/*
 * Builds the Caller from what the client claims. callerFromClaims sends the user and the
 * workstation through checkedClaim, each with its own length limit, while the certificate's
 * subject is moved in as given.
 */
#include "server/caller.h"

#include "platform/data/utf8.h"
#include "proto/caller_metadata.h"
#include "server/column_values.h"
#include "server/service_error.h"

namespace server {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long, is
// one character.
std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string checkedClaim(std::optional<std::string_view> claim, std::string_view what, std::size_t maxChars) {
    // An absent claim is not refused; it becomes an empty text.
    if (!claim) return {};
    const std::string prefix = "O " + std::string(what) + " informado pelo cliente ";
    // Comes before the length check, because the character count only holds for valid UTF-8.
    if (!platform::isValidUtf8(*claim))
        throw ServiceError(prefix + "não é UTF-8 válido; nada foi feito.");
    if (hasControlCharacter(*claim))
        throw ServiceError(prefix + "contém caracteres de controle; nada foi feito.");
    if (characters(*claim) > maxChars)
        throw ServiceError(prefix + "passa de " + std::to_string(maxChars) + " caracteres; nada foi feito.");
    return std::string(*claim);
}

}  // namespace

Caller callerFromClaims(std::optional<std::string_view> user, std::optional<std::string_view> host,
                        std::string subject) {
    return Caller{checkedClaim(user, "usuário", cot06000::kMaxUserChars),
                  checkedClaim(host, "nome da estação", cot06000::kMaxHostChars), std::move(subject)};
}

}  // namespace server
