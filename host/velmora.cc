#include "host/velmora.h"

#include "host/dtm_db_geral.h"
#include "host/settings.h"
#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "platform/data/today.h"

#include <QtGlobal>

#include <algorithm>
#include <set>

namespace host::Velmora {
namespace {

// Stored tables whose local view may be refreshed: the invoice tables the module sends,
// and the reference tables it reads.
constexpr const char* kKnownTables[] = {"INVOICE", "ITEMINVOICE", "DADOSADICINV", "FILIAL",
                                        "EMPRESA", "SERIENF", "CLIENTE", "INDICE",
                                        "TIPOBAIXAREC", "PRODUTO", "MENSAGEM"};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// A local database apart from the server's store is not copied from the server: say so
// once per table, so whoever reads stale rows there knows why.
void warnNotCopied(const std::string& table) {
    static std::set<std::string> warned;
    if (!warned.insert(table).second) return;
    qWarning("Cache local: a tabela %s não é copiada do servidor de aplicação; o banco local "
             "configurado só mostra as alterações confirmadas se for o mesmo banco do servidor.",
             table.c_str());
}

}  // namespace

std::string WebURL() { return currentSettings().serverHost; }
int WebPort() { return currentSettings().serverPort; }
std::string FiliProc() { return currentSettings().processingBranch; }

platform::Date DataProc(std::string_view branch) {
    const auto& dates = currentSettings().processingDates;
    const auto it = dates.find(std::string(branch));
    return it == dates.end() ? platform::today() : it->second;
}

std::string DBPict(int pictureType) {
    if (pictureType == 0) return currentSettings().productMask;
    throw platform::Error("Tipo de máscara desconhecido: " + std::to_string(pictureType) + ".");
}

void AtualizaLocalCache(const std::vector<std::string>& tableNames) {
    std::vector<std::string> tables;
    for (const std::string& name : tableNames) {
        const std::string t = upper(name);
        if (std::none_of(std::begin(kKnownTables), std::end(kKnownTables),
                         [&](const char* k) { return t == k; }))
            throw platform::Error("Tabela desconhecida para atualizar o cache local: \"" + name + "\".");
        tables.push_back(t);
    }
    if (!dtmDBGeral().Connected()) return;
    // On the local database the server itself stores into there is nothing to copy: ending
    // the read snapshot is enough for the next lookup to see the committed change.
    if (!currentSettings().localIsServerStore())
        for (const std::string& t : tables) warnNotCopied(t);
    dtmDBGeral().refreshTables(tables);
}

}  // namespace host::Velmora
