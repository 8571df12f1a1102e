// invoice_soak_check: holds the soak clients' journals against the store, and its fiscal
// notes against the tax authority's stand-in, and prints the invariants as "name = value"
// lines; exits 1 when one fails.
//   invoice_soak_check --db LOCATION [--authority-base FILE] JOURNAL...
//   invoice_soak_check --db LOCATION --wait-nfe SECONDS   waits until no note is left to
//                                                          send (exits 1 when some still are)
#include "server/store_invariants.h"
#include "server/storage/database.h"
#include "tools/soak/authority_check.h"
#include "tools/soak/emission_check.h"
#include "tools/soak/journal_check.h"
#include "tools/soak/tags.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

void line(const std::string& name, long long value) { std::printf("soak.%s = %lld\n", name.c_str(), value); }

// The stored rows of the invoices the journals name.
soak::StoredRows readStored(server::Database& db, const std::vector<soak::Entry>& entries) {
    // Item and message keys end in "/seq", so cutting at the last slash gives their invoice:
    // "0001/0000000012/3" becomes "0001/0000000012". An effect with an empty key, such as a
    // contingency switch, adds an empty string, which matches no stored row because those keys
    // hold a slash.
    std::set<std::string> invoices;
    for (const soak::Entry& e : entries)
        for (const soak::Effect& x : e.effects)
            if (x.table == "INVOICE") invoices.insert(x.key);
            else invoices.insert(x.key.substr(0, x.key.rfind('/')));
    soak::StoredRows out;
    // Headers are chosen by their tag and not by the journals' keys, so a tagged invoice that no
    // journal names is still handed to the check.
    auto h = db.prepare("SELECT CDFILIAL, NRINVOICE, DSLOCAEMBARQ FROM INVOICE");
    while (h->step()) {
        const std::string tag = soak::tagInText(std::string(h->columnText(2)));
        // An invoice without a tag was not written by a soak client, so it is left out.
        if (!tag.empty())
            out.tables["INVOICE"][std::string(h->columnText(0)) + "/" + std::string(h->columnText(1))] = tag;
    }
    // Items are chosen by their invoice. Their tag travels in the unit price, which the clients
    // write as the tag plus 0.5, and itemTagOf takes it back out.
    auto i = db.prepare("SELECT CDFILIAL, NRINVOICE, NRSEQITINVOI, VRUNITEINVOI FROM ITEMINVOICE");
    while (i->step()) {
        const std::string invoice = std::string(i->columnText(0)) + "/" + std::string(i->columnText(1));
        if (invoices.count(invoice))
            out.tables["ITEMINVOICE"][invoice + "/" + std::string(i->columnText(2))] =
                std::to_string(soak::itemTagOf(i->columnDouble(3)));
    }
    auto m = db.prepare("SELECT CDFILIAL, NRINVOICE, NRDADOADIINV, DSDADOADIINV FROM DADOSADICINV");
    while (m->step()) {
        const std::string invoice = std::string(m->columnText(0)) + "/" + std::string(m->columnText(1));
        // Unlike a header, a message without a tag is kept, with an empty tag, as long as its
        // invoice is named in a journal.
        if (invoices.count(invoice))
            out.tables["DADOSADICINV"][invoice + "/" + std::string(m->columnText(2))] =
                soak::tagInText(std::string(m->columnText(3)));
    }
    // A note without a release date still holds its invoice; the released ones are read separately
    // below.
    auto n = db.prepare("SELECT CDFILIALINV, NRINVOICE, NRNOTAFISCAL FROM NOTAFISCAL WHERE DTLIBERACAONF IS NULL");
    while (n->step()) {
        const std::string invoice = std::string(n->columnText(0)) + "/" + std::string(n->columnText(1));
        if (invoices.count(invoice)) out.notes[invoice] = std::string(n->columnText(2));
    }
    auto r = db.prepare("SELECT CDFILIALINV, NRINVOICE, NRNOTAFISCAL FROM NOTAFISCAL WHERE DTLIBERACAONF IS NOT NULL");
    while (r->step()) {
        const std::string invoice = std::string(r->columnText(0)) + "/" + std::string(r->columnText(1));
        // An invoice can be released from several notes in turn, so their numbers gather in a set.
        if (invoices.count(invoice)) out.released[invoice].insert(std::string(r->columnText(2)));
    }
    return out;
}

// History rows that name no user of the store: on a store with users every change is made
// in a session, and the history names its user, never what a client claims.
int historyWithoutAUser(server::Database& db) {
    // A history row with a null user is counted too, since a comparison with NULL matches no user.
    auto st = db.prepare(
        "SELECT COUNT(*) FROM AUDITORIA A WHERE NOT EXISTS "
        "(SELECT 1 FROM USUARIO U WHERE U.NMUSUARIO = A.NMUSUARIO)");
    return st->step() ? static_cast<int>(st->columnInt64(0)) : 0;
}

// The servers go on sending after the clients stop: waits for the last note.
int waitForNotes(server::Database& db, int seconds) {
    // The steady clock keeps the wait right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    // Counting before the loop lets a store with nothing pending return at once, without a pause.
    int pending = soak::pendingNotes(db);
    // The time is checked before each pause, so the wait can run over its limit by one pause and
    // one count.
    while (pending > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        pending = soak::pendingNotes(db);
    }
    // Printed on a timeout as well, where it is the time waited and not the time the sending took.
    line("nfe.drain_ms",
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (pending > 0) std::fprintf(stderr, "soak: %d notas ainda por enviar após %d s.\n", pending, seconds);
    return pending == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string location, authorityBase;
    int waitNfe = 0;
    std::vector<std::string> journals;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--db" && i + 1 < argc) location = argv[++i];
        else if (a == "--authority-base" && i + 1 < argc) authorityBase = argv[++i];
        else if (a == "--wait-nfe" && i + 1 < argc) waitNfe = std::atoi(argv[++i]);
        else journals.push_back(a);
    }
    // Either journals or a positive wait is needed along with the store. Wrong usage exits with 2,
    // which keeps it apart from the 1 of a failed check.
    if (location.empty() || (journals.empty() && waitNfe <= 0)) {
        std::fprintf(stderr,
                     "uso: invoice_soak_check --db ARMAZENAMENTO [--authority-base ARQUIVO] DIÁRIO...\n"
                     "     invoice_soak_check --db ARMAZENAMENTO --wait-nfe SEGUNDOS\n");
        return 2;
    }
    try {
        // Waiting is a mode of its own: it returns before any journal is read, and ignores the
        // authority file.
        if (waitNfe > 0) {
            auto db = server::openDatabase(location);
            return waitForNotes(*db, waitNfe);
        }
        std::vector<soak::Entry> entries;
        int unreadable = 0;
        // A set, so that a client with several journals or many entries counts once.
        std::set<int> clients;
        for (const std::string& path : journals)
            for (soak::Entry& e : soak::readJournal(path, unreadable)) {
                // The client number is read before the entry is moved from on the next step.
                clients.insert(e.client);
                entries.push_back(std::move(e));
            }
        auto db = server::openDatabase(location);
        // The stored rows are read only after all journals are loaded, because the keys in the
        // entries decide which items, messages and notes are picked.
        const soak::JournalFindings f = soak::checkJournals(entries, readStored(*db, entries));
        const server::StoreInvariants s = server::checkStoreInvariants(*db);

        line("clients", static_cast<long long>(clients.size()));
        std::map<soak::Outcome, long long> totals;
        long long confirmedWrites = 0;
        for (const auto& [kind, outcomes] : f.operations)
            for (const auto& [outcome, count] : outcomes) {
                line("ops." + kind + "." + soak::outcomeName(outcome), count);
                totals[outcome] += count;
            }
        // Entries without effects, such as reads or the change that records a note number on its
        // header, are not writes for this count.
        for (const soak::Entry& e : entries)
            confirmedWrites += e.outcome == soak::Outcome::Confirmed && !e.effects.empty();
        // The fixed list prints all three totals even when an outcome never came up: indexing the
        // map then gives 0.
        for (soak::Outcome o : {soak::Outcome::Confirmed, soak::Outcome::Refused, soak::Outcome::Unknown})
            line(std::string("ops.") + soak::outcomeName(o), totals[o]);
        line("writes_confirmed", confirmedWrites);
        // Reported only; unreadable lines are not among the invariants below and do not fail the
        // run.
        line("journal_unreadable_lines", unreadable);

        // Each value here must be 0 for the run to pass. Counts that are merely informative are
        // printed with line() and stay out of this list.
        std::vector<std::pair<const char*, int>> invariants{
            {"stored_believed_refused", f.storedBelievedRefused},
            {"refused_but_applied", f.refusedButApplied},
            {"lost_rows", f.lostRows},
            {"lost_updates", f.lostUpdates},
            {"duplicated_rows", f.duplicatedRows},
            {"unexplained_rows", f.unexplainedRows},
            {"invoices_emptied_of_confirmed_items", f.emptiedInvoices},
            {"note_number_gaps", s.noteNumberGaps},
            {"note_number_repeats", s.noteNumberRepeats},
            {"note_counter_mismatches", s.noteCounterMismatches},
            {"note_mark_mismatches", s.noteMarkMismatches},
            {"total_mismatches", s.totalMismatches},
            {"item_value_mismatches", s.itemValueMismatches},
            {"orphan_rows", s.orphanRows},
            {"overwide_texts", s.overwideTexts},
            {"non_portuguese_messages", f.nonPortugueseMessages},
            {"history_without_a_user", historyWithoutAUser(*db)},
        };
        // Without the authority's file neither its checks nor the emission check run, and their
        // names are missing from the output instead of showing 0.
        if (!authorityBase.empty()) {
            const soak::AuthorityFindings a = soak::checkAuthority(*db, authorityBase);
            // These counts describe how much the run exercised and are not judged.
            line("nfe.notes", a.notes);
            line("nfe.authorized", a.authorized);
            line("nfe.lots_resent", a.lotsResent);
            line("nfe.cancelled", a.cancelled);
            line("nfe.correction_letters", a.correctionLetters);
            line("nfe.voided_numbers", a.voidedNumbers);
            const soak::EmissionFindings e = soak::checkEmission(*db, entries);
            line("nfe.contingency_switches", e.switches);
            line("nfe.contingency_notes", e.contingencyNotes);
            line("nfe.emission_judged", e.judged);
            invariants.push_back({"nfe_emission_mismatches", e.mismatches});
            // Printed here because these findings end with this block; the other examples follow
            // the invariants.
            for (const std::string& x : e.examples) std::fprintf(stderr, "soak: %s\n", x.c_str());
            invariants.insert(invariants.end(), {{"nfe_pending", a.pending},
                                                 {"nfe_other_states", a.otherStates},
                                                 {"nfe_missing_at_authority", a.missingAtAuthority},
                                                 {"nfe_protocol_mismatches", a.protocolMismatches},
                                                 {"nfe_authorized_twice", a.authorizedTwice},
                                                 {"nfe_unknown_authorizations", a.unknownAuthorizations},
                                                 {"nfe_cancelled_twice", a.cancelledTwice},
                                                 {"nfe_cancellation_mismatches", a.cancellationMismatches},
                                                 {"nfe_letter_sequence_gaps", a.letterSequenceGaps},
                                                 {"nfe_events_missing_at_authority", a.eventsMissingAtAuthority},
                                                 {"nfe_voided_numbers_used", a.voidedNumbersUsed},
                                                 {"nfe_voidings_missing_at_authority", a.voidingsMissingAtAuthority}});
        }
        int failed = 0;
        for (const auto& [name, value] : invariants) {
            line(name, value);
            // Counts the invariants that failed, not their findings: 3 lost rows and 1 orphan row
            // make 2.
            failed += value != 0;
        }
        line("invariants_failed", failed);
        for (const std::string& x : f.examples) std::fprintf(stderr, "soak: %s\n", x.c_str());
        for (const std::string& x : s.examples) std::fprintf(stderr, "soak: %s\n", x.c_str());
        // With no confirmed write the invariants could hold on an untouched store, so the run
        // fails even when all are 0. The check comes last so that the figures are still printed.
        if (confirmedWrites == 0) {
            std::fprintf(stderr, "soak: nenhuma gravação foi confirmada; o teste não provou nada.\n");
            return 1;
        }
        return failed == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "invoice_soak_check: %s\n", e.what());
        return 1;
    }
}
