// Who made a call, as the server records it with every stored change: the session's user
// (the server's own user on a store without users), the workstation's address (the
// server's host name without users) and, over TLS with a client certificate, the
// certificate's subject. Nothing a client claims about itself.
#pragma once

#include <string>

namespace server {

struct Caller {
    std::string user;
    std::string host;
    std::string subject;  // empty without a client certificate
};

}  // namespace server
