// Why the server cannot listen on an address and port, in Portuguese: gRPC only says that
// adding the port failed (its reason, in English, goes to its own log), so the server tries
// the same bind itself and names the cause.
#pragma once

#include <string>

namespace server {

// "a porta 47060 já está em uso por outro programa", "o endereço ... não pertence a esta
// máquina", ...; a generic cause when a bind of our own succeeds.
std::string listenProblem(const std::string& address, int port);

}  // namespace server
