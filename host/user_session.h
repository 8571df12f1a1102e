// The person using the host: who logged in to the application server and which methods
// their roles allow. A server whose store has no users (the embedded default) needs no
// login and allows everything; a shared one asks for user and password first, and again
// when a session ends while a screen works (the interrupted call is then made again).
#pragma once

#include "host/host_export.h"
#include "host/net/net_connection.h"

#include <string>
#include <string_view>

namespace host {

// Asks the server (host and port from Velmora) whether it requires a login and, when it
// does, shows the login dialog until a session opens (changing the password when the
// server asks) or the user cancels: false then. Makes the session every connection's and
// renews it, with the same user, when a call meets an ended session.
HOST_EXPORT bool logIn();
// Ends the session on the server and forgets it; nothing without one.
HOST_EXPORT void logOut();

// Whether the logged-in user may call `method` (everything without a login).
HOST_EXPORT bool userMay(std::string_view method);
// The logged-in user's name; empty without a login.
HOST_EXPORT std::string loggedUser();

// The session as GetSessao or a login gave it (tests set it to try a user's permissions).
HOST_EXPORT void setUserSession(SessionInfo session);

}  // namespace host
