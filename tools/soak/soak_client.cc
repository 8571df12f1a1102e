// invoice_soak_client: one client of the soak test (scripts/soak).
//   invoice_soak_client --client N --servers HOST:PORT[,HOST:PORT...] --seconds S --journal FILE [--seed X]
//                       [--user NAME --password-file FILE]   (its password on the file's first line)
#include "tools/soak/soak_session.h"

#include <cstdio>
#include <fstream>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>

// Exits with 2 for wrong options or an unreadable password file, and with 1 when the journal or
// the session throws, which includes a run where calls were refused for want of a session.
int main(int argc, char** argv) {
    soak::SessionOptions o;
    std::string journalPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--client") {
            o.client = std::stoi(value);
        } else if (name == "--servers") {
            std::istringstream in(value);
            // Empty pieces are dropped, so "a:1,,b:2," gives two servers.
            for (std::string s; std::getline(in, s, ',');)
                if (!s.empty()) o.servers.push_back(s);
        } else if (name == "--seconds") {
            o.seconds = std::stoi(value);
        } else if (name == "--seed") {
            o.seed = static_cast<unsigned>(std::stoul(value));
        } else if (name == "--deadline-ms") {
            o.deadlineMs = std::stoi(value);
        } else if (name == "--journal") {
            journalPath = value;
        } else if (name == "--user") {
            o.user = value;
        } else if (name == "--password-file") {
            std::ifstream in(value);
            // Fails for a file that cannot be opened or is empty. A blank first line reads as an
            // empty password, which the check after the loop turns down.
            if (!std::getline(in, o.password)) {
                std::fprintf(stderr, "invoice_soak_client: não foi possível ler a senha de %s\n", value.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "invoice_soak_client: opção desconhecida %s\n", name.c_str());
            return 2;
        }
    }
    // User and password must come together or not at all: the session logs in only when a user is
    // given.
    if (o.servers.empty() || journalPath.empty() || o.client < 0 || o.client > 99 ||
        o.user.empty() != o.password.empty()) {
        std::fprintf(stderr,
                     "uso: invoice_soak_client --client N(0-99) --servers HOST:PORTA[,...] --seconds S "
                     "--journal ARQUIVO [--seed X] [--deadline-ms MS] [--user NOME --password-file ARQUIVO]\n");
        return 2;
    }
    try {
        // The session keeps a reference to the journal, so the journal is made first and outlives
        // it.
        soak::Journal journal(journalPath);
        soak::Session(o, journal).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "invoice_soak_client %d: %s\n", o.client, e.what());
        return 1;
    }
    return 0;
}
