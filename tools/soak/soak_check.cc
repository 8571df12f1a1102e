// invoice_soak_check: holds the soak clients' journals against the store and prints the
// invariants as "name = value" lines; exits 1 when one fails.
//   invoice_soak_check --db LOCATION JOURNAL...
#include "server/store_invariants.h"
#include "server/storage/database.h"
#include "tools/soak/journal_check.h"
#include "tools/soak/tags.h"

#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace {

void line(const std::string& name, long long value) { std::printf("soak.%s = %lld\n", name.c_str(), value); }

// The stored rows of the invoices the journals name.
soak::StoredRows readStored(server::Database& db, const std::vector<soak::Entry>& entries) {
    std::set<std::string> invoices;
    for (const soak::Entry& e : entries)
        for (const soak::Effect& x : e.effects)
            if (x.table == "INVOICE") invoices.insert(x.key);
            else invoices.insert(x.key.substr(0, x.key.rfind('/')));
    soak::StoredRows out;
    auto h = db.prepare("SELECT CDFILIAL, NRINVOICE, DSLOCAEMBARQ FROM INVOICE");
    while (h->step()) {
        const std::string tag = soak::tagInText(std::string(h->columnText(2)));
        if (!tag.empty()) out.tables["INVOICE"][std::string(h->columnText(0)) + "/" + std::string(h->columnText(1))] = tag;
    }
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
        if (invoices.count(invoice))
            out.tables["DADOSADICINV"][invoice + "/" + std::string(m->columnText(2))] =
                soak::tagInText(std::string(m->columnText(3)));
    }
    auto n = db.prepare("SELECT CDFILIALINV, NRINVOICE, NRNOTAFISCAL FROM NOTAFISCAL");
    while (n->step()) {
        const std::string invoice = std::string(n->columnText(0)) + "/" + std::string(n->columnText(1));
        if (invoices.count(invoice)) out.notes[invoice] = std::string(n->columnText(2));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string location;
    std::vector<std::string> journals;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--db" && i + 1 < argc)
            location = argv[++i];
        else
            journals.push_back(a);
    }
    if (location.empty() || journals.empty()) {
        std::fprintf(stderr, "uso: invoice_soak_check --db ARMAZENAMENTO DIÁRIO...\n");
        return 2;
    }
    try {
        std::vector<soak::Entry> entries;
        int unreadable = 0;
        std::set<int> clients;
        for (const std::string& path : journals)
            for (soak::Entry& e : soak::readJournal(path, unreadable)) {
                clients.insert(e.client);
                entries.push_back(std::move(e));
            }
        auto db = server::openDatabase(location);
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
        for (const soak::Entry& e : entries) confirmedWrites += e.outcome == soak::Outcome::Confirmed && !e.effects.empty();
        for (soak::Outcome o : {soak::Outcome::Confirmed, soak::Outcome::Refused, soak::Outcome::Unknown})
            line(std::string("ops.") + soak::outcomeName(o), totals[o]);
        line("writes_confirmed", confirmedWrites);
        line("journal_unreadable_lines", unreadable);

        const std::vector<std::pair<const char*, int>> invariants{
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
        };
        int failed = 0;
        for (const auto& [name, value] : invariants) {
            line(name, value);
            failed += value != 0;
        }
        line("invariants_failed", failed);
        for (const std::string& x : f.examples) std::fprintf(stderr, "soak: %s\n", x.c_str());
        for (const std::string& x : s.examples) std::fprintf(stderr, "soak: %s\n", x.c_str());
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
