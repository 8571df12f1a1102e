// The session a call belongs to: the token Login or TrocarSenha returned, sent by the client
// with every later call as gRPC metadata.
#pragma once

namespace cot06000 {

inline constexpr const char* kSessionMetadataKey = "invoice-session";

}  // namespace cot06000
