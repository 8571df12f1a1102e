// Who is calling: the operating-system user and the workstation's host name that every
// client sends with every call, as gRPC metadata. Binary ("-bin") keys carry any UTF-8
// text; the server takes them as claims and checks them (server/caller.h).
#pragma once

#include <cstddef>

namespace cot06000 {

inline constexpr const char* kUserMetadataKey = "invoice-user-bin";
inline constexpr const char* kHostMetadataKey = "invoice-host-bin";

// Longest claims the server records, in characters: a login name, a host name (DNS allows
// 253 characters).
inline constexpr std::size_t kMaxUserChars = 64;
inline constexpr std::size_t kMaxHostChars = 253;

}  // namespace cot06000
