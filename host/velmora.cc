#include "host/velmora.h"

#include "host/dtm_db_geral.h"
#include "host/local_copy.h"
#include "host/settings.h"
#include "platform/data/client_dataset.h"
#include "platform/data/errors.h"
#include "platform/data/today.h"
#include "platform/widgets/dialogs.h"

#include <QtGlobal>

#include <algorithm>

namespace host::Velmora {
namespace {

// Stored tables whose local view may be refreshed: the invoice tables the module sends,
// and the reference tables it reads.
constexpr const char* kKnownTables[] = {"INVOICE", "ITEMINVOICE", "DADOSADICINV", "FILIAL",  "EMPRESA", "SERIENF",
                                        "CLIENTE", "INDICE",      "TIPOBAIXAREC", "PRODUTO", "MENSAGEM"};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// A local copy that could not follow the server: logged every time, told to the user once
// until a copy succeeds again (Confirm refreshes three tables in a row).
bool g_staleShown = false;

void warnStale(const std::string& table, const std::string& reason) {
    const std::string text = "A cópia local da tabela " + table + " não pôde ser atualizada (" + reason +
                             "). As alterações foram gravadas no servidor de aplicação, mas as consultas e os "
                             "relatórios deste computador podem mostrar dados desatualizados.";
    qWarning("Cache local: %s", text.c_str());
    if (g_staleShown) return;
    g_staleShown = true;
    platform::dialogs().message(platform::MsgKind::Warning, text, platform::MsgButtons::Ok);
}

}  // namespace

std::string WebURL() { return currentSettings().serverHost; }
int WebPort() { return currentSettings().serverPort; }
std::string FiliProc() { return currentSettings().processingBranch; }
std::string UnsentChangesFolder() { return currentSettings().unsentChangesFolder; }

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
        if (std::none_of(std::begin(kKnownTables), std::end(kKnownTables), [&](const char* k) { return t == k; }))
            throw platform::Error("Tabela desconhecida para atualizar o cache local: \"" + name + "\".");
        tables.push_back(t);
    }
    if (!dtmDBGeral().Connected()) return;
    // On the embedded server's own file there is nothing to copy: ending the read snapshot
    // is enough for the next lookup to see the committed change.
    if (!currentSettings().localIsServerStore())
        for (const std::string& t : tables) {
            try {
                LocalCopy::refresh(t);
                g_staleShown = false;
            } catch (const std::exception& e) {
                warnStale(t, e.what());  // the server keeps what it confirmed; the send stands
            }
        }
    dtmDBGeral().refreshTables(tables);
}

}  // namespace host::Velmora
