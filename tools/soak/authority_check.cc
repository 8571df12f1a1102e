#include "tools/soak/authority_check.h"

#include "server/storage/database.h"
#include "tests/nfe_authority/authority_base.h"

#include <map>
#include <set>
#include <tuple>

namespace soak {

int pendingNotes(server::Database& db) {
    auto st = db.prepare(
        "SELECT COUNT(*) FROM NOTAFISCAL WHERE IDSITUACAONFE = 'Pendente' OR IDSITUACAONFE = 'Em processamento'");
    return st->step() ? static_cast<int>(st->columnInt64(0)) : 0;
}

AuthorityFindings checkAuthority(server::Database& db, const std::string& authorityBase) {
    AuthorityFindings f;
    const standin::AuthorityBase base(authorityBase);
    // The stand-in's authorizations by issuer, series and number: one key each, or a note
    // was authorized twice.
    std::map<std::tuple<std::string, int, long long>, std::set<std::string>> byNumber;
    for (const auto& [key, n] : base.notes()) {
        byNumber[{n.cnpj, n.series, n.number}].insert(key);
        f.lotsResent += n.lotsCarried - 1;
    }
    for (const auto& [number, keys] : byNumber) f.authorizedTwice += keys.size() > 1;

    std::set<std::string> ours;
    auto st =
        db.prepare("SELECT NRCHAVENFE, IDSITUACAONFE, NRPROTOCOLONFE FROM NOTAFISCAL WHERE IDSITUACAONFE IS NOT NULL");
    while (st->step()) {
        const std::string key(st->columnText(0)), state(st->columnText(1)), protocol(st->columnText(2));
        ++f.notes;
        if (state == "Pendente" || state == "Em processamento") {
            ++f.pending;
        } else if (state == "Autorizada" || state == "Cancelada") {
            ++f.authorized;
            ours.insert(key);
            const standin::NoteRecord* at = base.noteByKey(key);
            if (!at) ++f.missingAtAuthority;
            else if (at->protocol != protocol) ++f.protocolMismatches;
        } else {
            ++f.otherStates;
        }
    }
    for (const auto& [key, n] : base.notes()) f.unknownAuthorizations += !ours.count(key);
    return f;
}

}  // namespace soak
