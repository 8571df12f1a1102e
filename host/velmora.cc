#include "host/velmora.h"

#include "host/dtm_db_geral.h"
#include "host/settings.h"
#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "platform/data/today.h"

#include <algorithm>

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
    if (dtmDBGeral().Connected()) dtmDBGeral().refreshTables(tables);
}

}  // namespace host::Velmora
