#include "tools/soak/authority_check.h"

#include "platform/data/text_format.h"
#include "server/event_store.h"
#include "server/note_life.h"
#include "server/storage/database.h"
#include "tests/nfe_authority/authority_base.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace soak {

namespace {

using server::note_state::kCancelada;

// The stand-in's registered events of a note of the given type, by sequence.
std::map<int, const standin::EventRecord*> eventsOfType(const standin::NoteRecord& n, std::string_view type,
                                                        int& registeredTwice) {
    // The first event of a sequence is kept and a repeat only raises registeredTwice. The pointers
    // reach into n.events, so the map must not outlive the note.
    std::map<int, const standin::EventRecord*> out;
    for (const standin::EventRecord& e : n.events)
        if (e.type == type && !out.emplace(e.sequence, &e).second) ++registeredTwice;
    return out;
}

// Ours and the stand-in's agree on the note's cancellation, and a Cancelada note no longer
// holds its invoice.
void checkCancellation(const standin::NoteRecord* at, std::string_view state, std::string_view protocol, bool released,
                       AuthorityFindings& f) {
    int twice = 0;
    const auto cancels =
        at ? eventsOfType(*at, server::event_type::kCancelamento, twice) : std::map<int, const standin::EventRecord*>{};
    // Repeats of one sequence are not in the map, so they are added back: two events numbered 1
    // give 1 + 1 > 1, and the note counts once.
    f.cancelledTwice += cancels.size() + twice > 1;
    const bool cancelledThere = !cancels.empty();
    if (state != kCancelada) {
        f.cancellationMismatches += cancelledThere;
        return;
    }
    ++f.cancelled;
    // A note adds at most one mismatch here, even when the cancellation is absent and the invoice
    // still held. The protocol is compared only when both are in order, with that of the lowest
    // sequence.
    if (!cancelledThere || !released) ++f.cancellationMismatches;
    else if (cancels.begin()->second->protocol != protocol) ++f.protocolMismatches;
}

// Our registered events of every note, held against the stand-in's.
void checkEvents(server::Database& db, const standin::AuthorityBase& base, AuthorityFindings& f) {
    auto st = db.prepare(
        "SELECT N.NRCHAVENFE, E.TPEVENTO, E.NRSEQEVENTO, E.NRPROTOCOLO FROM EVENTONFE E"
        " JOIN NOTAFISCAL N ON N.CDFILIAL = E.CDFILIAL AND N.CDSERIE = E.CDSERIE"
        " AND N.NRNOTAFISCAL = E.NRNOTAFISCAL WHERE E.IDSITUACAOEVENTO = ?");
    st->bindText(1, server::event_state::kRegistrado);
    while (st->step()) {
        const standin::NoteRecord* at = base.noteByKey(std::string(st->columnText(0)));
        const std::string type(st->columnText(1)), protocol(st->columnText(3));
        const int sequence = static_cast<int>(st->columnInt64(2));
        const bool known = at && std::any_of(at->events.begin(), at->events.end(), [&](const standin::EventRecord& e) {
                               return e.type == type && e.sequence == sequence && e.protocol == protocol;
                           });
        f.eventsMissingAtAuthority += !known;
    }
}

// The stand-in's voided numbers: none holds a note it authorized, and every range we
// voided is among them.
void checkVoidings(server::Database& db, const standin::AuthorityBase& base, AuthorityFindings& f) {
    for (const standin::VoidingRecord& v : base.voidings()) {
        // Both ends belong to the range: 10 to 12 is 3 numbers.
        f.voidedNumbers += static_cast<int>(v.last - v.first + 1);
        for (const auto& [key, n] : base.notes())
            f.voidedNumbersUsed += n.cnpj == v.cnpj && n.environment == v.environment && n.model == v.model &&
                                   n.series == v.series && n.number >= v.first && n.number <= v.last;
    }
    auto st = db.prepare("SELECT CDSERIE, NRINICIAL, NRFINAL FROM INUTILIZACAONF WHERE IDSITUACAOINUT = ?");
    st->bindText(1, server::voiding_state::kInutilizada);
    while (st->step()) {
        // CDSERIE is read as text but compared as a number, so "001" equals series 1.
        const int series = std::atoi(std::string(platform::trimmed(st->columnText(0))).c_str());
        const std::int64_t first = st->columnInt64(1), last = st->columnInt64(2);
        const bool known =
            std::any_of(base.voidings().begin(), base.voidings().end(), [&](const standin::VoidingRecord& v) {
                return v.series == series && v.first == first && v.last == last;
            });
        f.voidingsMissingAtAuthority += !known;
    }
}

}  // namespace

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
        // The first lot is the normal one, so a key carried by 3 lots adds 2.
        f.lotsResent += n.lotsCarried - 1;
        int twice = 0;
        const auto letters = eventsOfType(n, server::event_type::kCartaCorrecao, twice);
        f.correctionLetters += static_cast<int>(letters.size());
        // Distinct sequences run 1..n when the last equals their count and the first is 1. Letters
        // 1, 2, 4 fail because 4 is not 3; letters 0 and 2 pass that test and fail on the first. A
        // note adds one however many tests fail.
        f.letterSequenceGaps += twice > 0 ||
                                (!letters.empty() && letters.rbegin()->first != static_cast<int>(letters.size())) ||
                                (!letters.empty() && letters.begin()->first != 1);
    }
    // A number with three keys still adds one.
    for (const auto& [number, keys] : byNumber) f.authorizedTwice += keys.size() > 1;

    std::set<std::string> ours;
    // Released: the note left its invoice, which no longer names it.
    auto st = db.prepare(
        "SELECT N.NRCHAVENFE, N.IDSITUACAONFE, N.NRPROTOCOLONFE, CASE WHEN N.DTLIBERACAONF IS NOT NULL AND"
        " (I.NRLANCTONF IS NULL OR TRIM(I.NRLANCTONF) <> TRIM(N.NRNOTAFISCAL)) THEN 1 ELSE 0 END FROM NOTAFISCAL N"
        " LEFT JOIN INVOICE I ON I.CDFILIAL = N.CDFILIALINV AND I.NRINVOICE = N.NRINVOICE"
        " WHERE N.IDSITUACAONFE IS NOT NULL");
    while (st->step()) {
        const std::string key(st->columnText(0)), state(st->columnText(1)), protocol(st->columnText(2));
        // With the invoice row gone the LEFT JOIN leaves NRLANCTONF null, so the note is released
        // once DTLIBERACAONF is set.
        const bool released = st->columnInt64(3) != 0;
        ++f.notes;
        if (state == "Pendente" || state == "Em processamento") {
            ++f.pending;
        } else if (state == "Autorizada" || state == kCancelada) {
            ++f.authorized;
            ours.insert(key);
            const standin::NoteRecord* at = base.noteByKey(key);
            if (!at) ++f.missingAtAuthority;
            else if (state == "Autorizada" && at->protocol != protocol) ++f.protocolMismatches;
            // For a Cancelada note the stored protocol is held against the cancellation event's,
            // not the authorization's, which is why the test above leaves that state out. A null
            // record is accepted.
            checkCancellation(at, state, protocol, released, f);
        } else {
            ++f.otherStates;
        }
    }
    // Needs the finished set, hence its place after the loop. A key authorized there while our
    // note is still pending counts here too.
    for (const auto& [key, n] : base.notes()) f.unknownAuthorizations += !ours.count(key);
    checkEvents(db, base, f);
    checkVoidings(db, base, f);
    return f;
}

}  // namespace soak
