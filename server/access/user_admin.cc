/*
 * Carries out the `users` subcommands against a store, from the argument list to an exit code.
 * parse turns the arguments into a Command, setting aside those that choose the store;
 * runUsersCommand opens and migrates that store, and run does the work through the user and
 * session stores. Errors travel as exceptions up to runUsersCommand, which alone turns them into
 * messages and exit codes. Results go to `out`, prompts and errors to `err`, so redirected output
 * holds no prompts.
 */
#include "server/access/user_admin.h"

#include "server/access/password_hash.h"
#include "server/access/session_store.h"
#include "server/access/user_store.h"
#include "server/service_error.h"
#include "server/settings.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"
#include "server/store_file.h"

#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <istream>
#include <ostream>

namespace server {
namespace {

constexpr const char* kUsage =
    "Uso: invoice_server users add NOME --roles PAPEL[,PAPEL...] | passwd NOME | disable NOME |\n"
    "                          enable NOME | roles NOME PAPEL[,PAPEL...] | list\n"
    "                          [--db ARMAZENAMENTO | --config ARQUIVO]\n"
    "Papéis: consulta, faturamento, fiscal, administrador. A senha vem da entrada padrão.\n";

// A mistake in the command line itself; apart from the other errors because it alone also prints
// kUsage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line of `in`, without echo when it is a terminal.
std::string readSecretLine(std::istream& in, bool terminal, std::ostream& prompt, const char* text) {
    // Echo is touched only when the current terminal state could be read, since that state is what
    // gets restored afterwards. `terminal` must mean that `in` reads standard input, as the
    // settings are changed on that descriptor.
    termios saved{};
    const bool quiet = terminal && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) prompt << text << std::flush;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the prompt, so stray keys do not become part
        // of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(in, line));
    // Restored before the result is checked, so that end of input does not leave the terminal
    // silent. The newline stands in for the Enter that was not echoed.
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        prompt << "\n";
    }
    if (!got) throw ServiceError("a senha não foi informada na entrada padrão");
    // Input piped with CRLF line ends would otherwise put a carriage return into the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string readNewPassword(std::istream& in, bool terminal, std::ostream& prompt) {
    std::string password = readSecretLine(in, terminal, prompt, "Senha: ");
    // The `terminal` test comes first, so a pipe is read for one line only.
    if (terminal && readSecretLine(in, terminal, prompt, "Repita a senha: ") != password)
        throw ServiceError("as senhas digitadas não conferem; nada foi alterado");
    if (std::string problem = newPasswordProblem(password); !problem.empty()) throw ServiceError(problem);
    return password;
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct Command {
    std::string action, name, roles;
    std::vector<std::string> storeArgs;  // --db, --config and their values
};

// Options may stand anywhere among the positional arguments. An option given without '=' takes the
// next argument as its value whatever it looks like, and a repeated --roles keeps the last one.
// For example `roles ana consulta,fiscal --db x` leaves three positionals and passes `--db x` on
// in storeArgs.
Command parse(const std::vector<std::string>& args) {
    Command c;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--roles") {
            if (i + 1 >= args.size()) throw UsageError("falta o valor de --roles");
            c.roles = args[++i];
        } else if (a.starts_with("--roles=")) {
            c.roles = a.substr(8);
        } else if (a == "--db" || a == "--config") {
            if (i + 1 >= args.size()) throw UsageError("falta o valor de " + a);
            c.storeArgs.push_back(a);
            c.storeArgs.push_back(args[++i]);
        } else if (a.starts_with("--db=") || a.starts_with("--config=")) {
            c.storeArgs.push_back(a);
        } else if (a.starts_with("--")) {
            throw UsageError("opção desconhecida: " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) throw UsageError("falta a operação");
    c.action = positional[0];
    const bool named = c.action != "list";
    // Counts the operation itself: `roles NOME PAPEL` is 3, `list` is 1, the others are operation
    // and name, 2.
    const std::size_t expected = c.action == "roles" ? 3 : named ? 2 : 1;
    if (c.action != "add" && c.action != "passwd" && c.action != "disable" && c.action != "enable" &&
        c.action != "roles" && c.action != "list")
        throw UsageError("operação desconhecida: " + c.action);
    if (positional.size() != expected) throw UsageError("argumentos errados para " + c.action);
    // From here on the name is in its stored form, which the lookups by NMUSUARIO compare exactly.
    if (named) c.name = requireUserName(positional[1]);
    if (c.action == "roles") c.roles = positional[2];
    if (c.action == "add" && c.roles.empty()) throw UsageError("users add exige --roles");
    return c;
}

void run(const Command& c, Database& db, std::istream& in, bool terminal, std::ostream& out, std::ostream& err) {
    if (c.action == "list") {
        for (const StoredUser& u : listUsers(db))
            out << u.name << "\t" << formatRoles(u.roles) << "\t" << (u.active ? "ativo" : "desativado")
                << (u.mustChangePassword ? "\ttrocar senha" : "") << "\n";
        return;
    }
    if (c.action == "add") {
        StoredUser u;
        u.name = c.name;
        // Roles and name are checked before the password is asked for, so a bad command fails
        // without a prompt. addUser still reports a duplicate if another process adds the name
        // meanwhile.
        u.roles = parseRoles(c.roles);
        if (findUser(db, u.name)) throw ServiceError("o usuário " + u.name + " já existe");
        u.passwordHash = hashPassword(readNewPassword(in, terminal, err));
        u.mustChangePassword = true;
        u.passwordSetAt = now();
        // Must be read before addUser, after which the store has a user in any case.
        const bool first = !storeHasUsers(db);
        addUser(db, u);
        out << "usuário " << u.name << " criado (" << formatRoles(u.roles) << "); troca a senha ao entrar\n";
        if (first) out << "a partir de agora todo servidor deste armazenamento exige entrada com usuário e senha\n";
        return;
    }
    if (!findUser(db, c.name)) throw ServiceError("o usuário " + c.name + " não existe");
    // The change to the user and the end of the sessions are committed together; an exception
    // leaves before commit is reached.
    Transaction tx(db);
    if (c.action == "passwd") {
        setPassword(db, c.name, hashPassword(readNewPassword(in, terminal, err)), true, now());
        revokeUserSessions(db, c.name);
        out << "senha de " << c.name << " trocada; troca de novo ao entrar\n";
    } else if (c.action == "disable") {
        setActive(db, c.name, false);
        // sessionHolder already refuses a disabled user, but without the revocation a later
        // `enable` would bring sessions still within their limits back to life.
        revokeUserSessions(db, c.name);
        out << "usuário " << c.name << " desativado e suas sessões encerradas\n";
    } else if (c.action == "enable") {
        setActive(db, c.name, true);
        out << "usuário " << c.name << " ativado\n";
    } else if (c.action == "roles") {
        setRoles(db, c.name, parseRoles(c.roles));
        out << "papéis de " << c.name << ": " << c.roles << "\n";
    }
    tx.commit();
}

}  // namespace

int runUsersCommand(const std::vector<std::string>& args, std::istream& in, bool inIsTerminal, std::ostream& out,
                    std::ostream& err) {
    try {
        // Parsed before a store is opened, so a usage error touches none.
        const Command c = parse(args);
        ServerSettings settings = parseSettings(c.storeArgs);
        if (settings.database.empty()) settings.database = defaultDatabasePath();
        refuseMissingStore(settings);  // a wrong path must not become a new store holding only users
        auto db = openDatabase(settings.database);
        // Brings the schema up to date before run queries the user and session tables.
        migrateSchema(*db);
        run(c, *db, in, inIsTerminal, out, err);
        return 0;
    } catch (const UsageError& e) {
        err << "invoice_server users: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const SettingsError& e) {
        err << "invoice_server users: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << "invoice_server users: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace server
