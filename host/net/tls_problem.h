// What is wrong with an application server's TLS certificate, in Portuguese: gRPC only
// says the server is unavailable when the handshake fails, so the connection looks at the
// certificate itself (a handshake that verifies nothing, then the checks on its own).
#pragma once

#include <string>

namespace host {

// "não foi emitido por uma autoridade que esta estação aceita (server/ca)", "venceu em
// 01/01/2027", "foi emitido para app1.example, não para 127.0.0.1"; empty when the server
// cannot be reached in TLS or its certificate passes every check. Waits at most timeoutMs.
std::string serverCertificateProblem(const std::string& host, int port, const std::string& rootsPem, int timeoutMs);

}  // namespace host
