/*
 * Collects the operating system's user and machine names and cleans them into short, printable
 * UTF-8 text for sending.
 */
#include "host/net/caller_claims.h"

#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/caller_metadata.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace host {

std::string sendableClaim(std::string text, std::size_t maxChars) {
    // Invalid bytes are escaped first, so the loop can rely on 0xC2 starting a two-byte character.
    std::string out = platform::escapeInvalidUtf8(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7F) out[i] = '?';
        // C1 controls (U+0080..U+009F): two bytes, both replaced.
        if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
            out[i] = '?';
            out[i + 1] = '?';
        }
    }
    // Cut last, once all replacements are done.
    return std::string(platform::utf8Left(out, maxChars));
}

namespace {

std::string osUser() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Looks up the effective user; USER is only a fallback for when the account has no entry.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return {};
}

std::string osHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

CallerClaims osCallerClaims() {
    return {sendableClaim(osUser(), cot06000::kMaxUserChars), sendableClaim(osHost(), cot06000::kMaxHostChars)};
}

}  // namespace host
