#include "host/user_session.h"

#include "host/velmora.h"
#include "platform/widgets/dialogs.h"

#include <memory>

namespace host {
namespace {

SessionInfo& current() {
    static SessionInfo session;
    return session;
}

// The session's own connection: logins, password changes and logout, apart from the
// screens' connections (whose calls a renewal interrupts).
TNetConnection& sessionConnection() {
    static TNetConnection conn;
    conn.BeforeConnect = [](TNetConnection& c) {
        c.setHost(Velmora::WebURL());
        c.setPort(Velmora::WebPort());
    };
    return conn;
}

void adopt(SessionInfo session) {
    TNetConnection::setDefaultSessionToken(session.token);
    current() = std::move(session);
}

// The login dialog until the server opens a session (true) or the user cancels (false).
bool askForSession(std::string message, std::string user, bool userFixed) {
    TNetConnection& conn = sessionConnection();
    conn.Open();
    for (;;) {
        platform::LoginAnswer typed;
        if (!platform::dialogs().login({"Entrar", message, user, userFixed, false}, typed)) return false;
        SessionInfo s = conn.AppServer().Login(typed.user, typed.password);
        if (s.mustChangePassword) {
            platform::LoginAnswer change;
            if (!platform::dialogs().login({"Trocar senha", s.message, typed.user, true, true}, change)) return false;
            s = conn.AppServer().TrocarSenha(typed.user, change.password, change.newPassword);
        }
        if (s.ok) {
            adopt(std::move(s));
            return true;
        }
        message = s.message;
        if (!userFixed) user = typed.user;
    }
}

}  // namespace

bool logIn() {
    TNetConnection& conn = sessionConnection();
    conn.Close();  // the server may have moved since the last login (an embedded one started anew)
    conn.Open();
    TNetConnection::setDefaultSessionToken("");
    TNetConnection::setSessionRenewal(nullptr);
    try {
        // Without users the server answers with every role; with users it wants a session.
        adopt(conn.AppServer().GetSessao());
        return true;
    } catch (const SessionRequired&) {
    }
    if (!askForSession({}, {}, false)) return false;
    // A session that ends while a screen works is asked for again, for the same user; the
    // screen's call, refused before it ran, is then made again and its pending changes stay.
    TNetConnection::setSessionRenewal([](const std::string& why) {
        static bool renewing = false;  // a refusal met while renewing is not renewed again
        if (renewing) return false;
        renewing = true;
        bool renewed = false;
        try {
            renewed = askForSession(why + " Digite a senha para continuar.", current().user, true);
        } catch (...) {
            renewing = false;
            throw;
        }
        renewing = false;
        return renewed;
    });
    return true;
}

void logOut() {
    if (!current().loginRequired) return;
    TNetConnection::setSessionRenewal(nullptr);
    try {
        sessionConnection().AppServer().Logout();
    } catch (const platform::Error&) {
        // The server is gone: the session ends with its lifetime there.
    }
    adopt({});
}

bool userMay(std::string_view method) { return !current().loginRequired || current().may(method); }

std::string loggedUser() { return current().loginRequired ? current().user : std::string(); }

void setUserSession(SessionInfo session) { adopt(std::move(session)); }

}  // namespace host
