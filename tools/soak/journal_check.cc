/*
 * Holds what the clients believe they wrote against the rows found in the store, and counts the
 * contradictions. Version tags link the two: an effect's after tag is a version it produced, its
 * before tag one it consumed. checkJournals() runs a TableCheck for each of three tables, then
 * checkNotes() for note numbers, then looks for invoices left empty, using the set of lost items
 * that the ITEMINVOICE run filled. A write of unknown outcome can explain what is found, but its
 * absence is not counted as a loss.
 */
#include "tools/soak/journal_check.h"

#include "tools/soak/portuguese_text.h"

#include <set>

namespace soak {
namespace {

constexpr std::size_t kExamples = 12;

// Points into the caller's entries, which must stay unmoved while a TableCheck lives.
struct Write {
    const Entry* entry;
    const Effect* effect;
};

// The counter goes on past the cap; only the texts stop, at 12 over all kinds of finding together.
void note(JournalFindings& f, int& counter, std::string example) {
    ++counter;
    if (f.examples.size() < kExamples) f.examples.push_back(std::move(example));
}

// "A/7/2" gives "A/7": the last part is the child row's own.
std::string invoiceKeyOf(const std::string& childKey) { return childKey.substr(0, childKey.rfind('/')); }

bool landed(Outcome o) { return o != Outcome::Refused; }  // confirmed, or may have been applied

// Serves one table: the constructor indexes the effects by tag, so that run() can ask which writes
// made or replaced a version.
class TableCheck {
public:
    TableCheck(const std::string& table, const std::vector<Entry>& entries, JournalFindings& f)
        : table_(table), child_(table != "INVOICE"), f_(f) {
        for (const Entry& e : entries)
            for (const Effect& x : e.effects) {
                // Deleting an invoice also removes its children without naming their versions, so
                // child tables index the delete by invoice key.
                if (x.kind == EffectKind::DeleteInvoice && child_) invoiceDeletes_[x.key].push_back({&e, &x});
                // Notes and cancellations carry note numbers in before and after, not version
                // tags.
                if (x.table != table_ || x.kind == EffectKind::Note || x.kind == EffectKind::Cancel) continue;
                // A Modify is filed under both its tags, which links each version to the next.
                if (!x.after.empty()) producers_[x.after].push_back({&e, &x});
                if (!x.before.empty()) consumers_[x.before].push_back({&e, &x});
            }
    }

    void run(const std::map<std::string, std::string>& stored, std::set<std::string>& invoicesWithLostItems) {
        std::map<std::string, std::string> keyOfTag;
        for (const auto& [key, tag] : stored) {
            // A tag belongs under one key. The first in key order is checked further, and later
            // ones count as duplicates.
            if (auto [it, fresh] = keyOfTag.emplace(tag, key); !fresh) {
                note(f_, f_.duplicatedRows, table_ + ": a versão " + tag + " está em " + it->second + " e " + key);
                continue;
            }
            checkStored(key, tag);
        }
        for (const auto& [tag, writes] : producers_) {
            // Stored versions were judged by checkStored(); the rest of the loop is for confirmed
            // versions that are absent.
            if (keyOfTag.count(tag)) continue;
            for (const Write& w : writes)
                if (w.entry->outcome == Outcome::Confirmed && !explainedAbsence(tag, w) &&
                    !countedElsewhere(w, keyOfTag)) {
                    if (refusedConsumer(tag))
                        note(f_, f_.refusedButApplied,
                             table_ + " " + w.effect->key + ": versão " + tag + " sumiu por uma alteração recusada");
                    else
                        note(f_, f_.lostRows, table_ + " " + w.effect->key + ": versão confirmada " + tag + " perdida");
                    if (table_ == "ITEMINVOICE") invoicesWithLostItems.insert(invoiceKeyOf(w.effect->key));
                }
        }
        for (const auto& [tag, writes] : consumers_) {
            int confirmed = 0;
            for (const Write& w : writes) confirmed += w.entry->outcome == Outcome::Confirmed;
            // One confirmed change of a version is normal, so three of them give two lost updates.
            if (confirmed > 1)
                for (int i = 1; i < confirmed; ++i)
                    note(f_, f_.lostUpdates,
                         table_ + ": a versão " + tag + " foi alterada por duas gravações confirmadas");
        }
    }

private:
    void checkStored(const std::string& key, const std::string& tag) {
        const auto producer = producers_.find(tag);
        if (producer == producers_.end() || producer->second.front().effect->key != key) {
            note(f_, f_.unexplainedRows, table_ + " " + key + ": versão " + tag + " que nenhum diário gravou ali");
            return;
        }
        bool mayHaveLanded = false;
        for (const Write& w : producer->second) mayHaveLanded = mayHaveLanded || landed(w.entry->outcome);
        if (!mayHaveLanded)
            note(f_, f_.storedBelievedRefused, table_ + " " + key + ": versão " + tag + " gravada mas recusada");
        // The version is still stored, so a confirmed change or delete of it did not take effect.
        if (const auto c = consumers_.find(tag); c != consumers_.end())
            for (const Write& w : c->second)
                if (w.entry->outcome == Outcome::Confirmed)
                    note(f_, f_.lostRows,
                         table_ + " " + key + ": " + w.entry->kind + " confirmado de " + tag + " não aplicado");
    }

    // Gone by a change or delete that landed, or with its invoice deleted after it was written.
    bool explainedAbsence(const std::string& tag, const Write& producer) const {
        // An unknown outcome is enough, since that change may have been applied.
        if (const auto c = consumers_.find(tag); c != consumers_.end())
            for (const Write& w : c->second)
                if (landed(w.entry->outcome)) return true;
        if (!child_) return false;
        if (const auto d = invoiceDeletes_.find(invoiceKeyOf(producer.effect->key)); d != invoiceDeletes_.end())
            for (const Write& w : d->second)
                if (landed(w.entry->outcome) && w.entry->endUs >= producer.entry->startUs) return true;
        return false;
    }

    // A change that never applied, or lost against another change of the same version, is
    // counted once, at the version it started from.
    bool countedElsewhere(const Write& w, const std::map<std::string, std::string>& keyOfTag) const {
        if (w.effect->kind != EffectKind::Modify) return false;
        // The old version is still stored, so checkStored() has already reported this change.
        if (keyOfTag.count(w.effect->before)) return true;
        // Finds at least w itself, which the constructor filed there; this relies on a Modify
        // having a non-empty before tag.
        const auto c = consumers_.find(w.effect->before);
        int confirmed = 0;
        for (const Write& x : c->second) confirmed += x.entry->outcome == Outcome::Confirmed;
        // If A became B and C, both confirmed, and B is stored, then C is absent but counts only
        // as the lost update of A.
        return confirmed > 1;
    }

    // Tests only that some write consumed the version. run() asks after explainedAbsence() has
    // returned false, so by then none of those writes landed and all were refused.
    bool refusedConsumer(const std::string& tag) const {
        const auto c = consumers_.find(tag);
        return c != consumers_.end() && !c->second.empty();
    }

    std::string table_;
    bool child_;
    JournalFindings& f_;
    std::map<std::string, std::vector<Write>> producers_, consumers_;  // by version tag
    std::map<std::string, std::vector<Write>> invoiceDeletes_;  // by invoice key
};

// An invoice's confirmed notes are its stored note or released ones (cancelled, after which
// the invoice may get a new note); at most one of them is still its note. A released note
// was cancelled by a call that may have landed, and a confirmed cancellation released it.
void checkNotes(const std::vector<Entry>& entries, const StoredRows& stored, JournalFindings& f) {
    std::map<std::string, std::vector<const Entry*>> byInvoice;
    std::map<std::string, std::vector<std::string>> confirmedNumbers;
    std::map<std::string, std::set<std::string>> cancelsThatMayHaveLanded, confirmedCancels;
    for (const Entry& e : entries)
        for (const Effect& x : e.effects)
            if (x.kind == EffectKind::Note) {
                byInvoice[x.key].push_back(&e);
                if (e.outcome == Outcome::Confirmed) confirmedNumbers[x.key].push_back(x.after);
            } else if (x.kind == EffectKind::Cancel) {
                if (landed(e.outcome)) cancelsThatMayHaveLanded[x.key].insert(x.before);
                if (e.outcome == Outcome::Confirmed) confirmedCancels[x.key].insert(x.before);
            }
    // releasedOf() returns a reference, so the empty set must outlive the call.
    static const std::set<std::string> none;
    const auto releasedOf = [&](const std::string& key) -> const std::set<std::string>& {
        const auto r = stored.released.find(key);
        return r == stored.released.end() ? none : r->second;
    };
    for (const auto& [key, numbers] : confirmedNumbers) {
        const auto s = stored.notes.find(key);
        const std::set<std::string>& released = releasedOf(key);
        int current = 0;
        for (const std::string& n : numbers) {
            // With numbers 10 and 11 confirmed and 10 released, current ends at 1 and 11 must be
            // the stored note.
            if (released.count(n)) continue;
            ++current;
            if (s == stored.notes.end() || s->second != n)
                note(f, f.lostRows, "Invoice " + key + ": Nota Fiscal confirmada " + n + " não gravada");
        }
        if (current > 1)
            note(f, f.duplicatedRows, "Invoice " + key + ": " + std::to_string(current) + " notas confirmadas vigentes");
    }
    for (const auto& [key, numbers] : stored.released) {
        const auto c = cancelsThatMayHaveLanded.find(key);
        for (const std::string& n : numbers)
            if (c == cancelsThatMayHaveLanded.end() || !c->second.count(n))
                note(f, f.unexplainedRows, "Invoice " + key + ": Nota Fiscal " + n + " liberada sem cancelamento");
    }
    // Only a confirmed cancellation must show a release; one of unknown outcome may go either way.
    for (const auto& [key, numbers] : confirmedCancels)
        for (const std::string& n : numbers)
            if (!releasedOf(key).count(n))
                note(f, f.lostRows, "Invoice " + key + ": cancelamento confirmado da Nota Fiscal " + n + " não gravado");
    for (const auto& [key, attempts] : byInvoice) {
        if (!stored.notes.count(key) && !stored.released.count(key)) continue;
        bool mayHaveLanded = false;
        for (const Entry* e : attempts) mayHaveLanded = mayHaveLanded || landed(e->outcome);
        if (!mayHaveLanded)
            note(f, f.storedBelievedRefused, "Invoice " + key + ": Nota Fiscal gravada mas toda geração recusada");
    }
}

}  // namespace

JournalFindings checkJournals(const std::vector<Entry>& entries, const StoredRows& stored) {
    JournalFindings f;
    for (const Entry& e : entries) {
        ++f.operations[e.kind][e.outcome];
        // An unknown outcome's message is held to the same test as a refusal's.
        if (e.outcome != Outcome::Confirmed && !readsAsPortuguese(e.message))
            note(f, f.nonPortugueseMessages, e.kind + ": \"" + e.message + "\"");
    }
    std::set<std::string> invoicesWithLostItems;
    static const std::map<std::string, std::string> none;
    for (const char* table : {"INVOICE", "ITEMINVOICE", "DADOSADICINV"}) {
        const auto s = stored.tables.find(table);
        TableCheck(table, entries, f).run(s == stored.tables.end() ? none : s->second, invoicesWithLostItems);
    }
    checkNotes(entries, stored, f);
    const auto invoices = stored.tables.find("INVOICE");
    const auto items = stored.tables.find("ITEMINVOICE");
    if (invoices != stored.tables.end())
        for (const auto& [key, tag] : invoices->second) {
            // An empty invoice is a finding only if it also lost a confirmed item, since items can
            // be deleted on purpose.
            if (!invoicesWithLostItems.count(key)) continue;
            bool hasItems = false;
            // The added slash keeps "A/7" from matching an item of "A/70". Keys are sorted, so its
            // items, if present, start at lower_bound.
            if (items != stored.tables.end())
                for (auto it = items->second.lower_bound(key + "/");
                     it != items->second.end() && it->first.compare(0, key.size() + 1, key + "/") == 0; ++it)
                    hasItems = true;
            if (!hasItems) note(f, f.emptiedInvoices, "Invoice " + key + " sem itens, com itens confirmados");
        }
    return f;
}

}  // namespace soak
