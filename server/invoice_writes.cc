// Writing methods: the three deltas, each in one transaction, all or nothing.
#include "server/column_values.h"
#include "db/fields/invoice_rules.h"
#include "platform/data/money.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/audit_trail.h"
#include "server/delta_apply.h"
#include "server/header_rules.h"
#include "server/invoice_methods.h"
#include "server/service_error.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace server {
namespace {

std::string invoiceName(const RowKey& key) { return invoiceTable().describe({key[0], key[1]}); }

// The stored state of an invoice that its children's writes depend on.
struct InvoiceState {
    std::string note;  // NRLANCTONF, trimmed; empty without a note
    bool generated = false;  // IDGERNFINVOI "S"
    std::optional<double> tax;  // VRPEACRINVOI; empty when not filled
    bool hasNote() const { return !note.empty() || generated; }
};

// Locks the invoice row where the engine locks rows (SQLite holds its write lock): an
// invoice deleted meanwhile takes its items along or is seen as missing here, and writers
// of one invoice's children queue instead of computing its totals from stale snapshots.
std::optional<InvoiceState> lockInvoice(Database& db, const RowKey& key) {
    auto st = db.prepare(
        "SELECT NRLANCTONF, IDGERNFINVOI, VRPEACRINVOI FROM INVOICE WHERE CDFILIAL = ? AND"
        " NRINVOICE = ?" +
        std::string(rowLockClause(db)));
    st->bindText(1, key[0]);
    st->bindText(2, key[1]);
    if (!st->step()) return std::nullopt;
    InvoiceState state{std::string(platform::trimmed(st->columnText(0))), platform::trimmed(st->columnText(1)) == "S",
                       st->columnIsNull(2) ? std::nullopt : std::optional<double>(st->columnDouble(2))};
    while (st->step()) {
    }
    return state;
}

InvoiceState requireInvoice(Database& db, const RowKey& key) {
    auto state = lockInvoice(db, key);
    if (!state)
        throw ServiceError(capitalized(invoiceName(key)) +
                           " não existe; grave a Invoice antes dos itens e "
                           "mensagens. Nada foi gravado.");
    return *state;
}

// "a Invoice 0001/0000000001 tem a Nota Fiscal 0000000007" (or "já tem Nota Fiscal gerada").
std::string withNote(const InvoiceState& state, const RowKey& invoiceKey) {
    return capitalized(invoiceName(invoiceKey)) +
           (state.note.empty() ? std::string(" já tem Nota Fiscal gerada") : " tem a Nota Fiscal " + state.note);
}

// The fiscal note was made from the invoice as stored: nothing of it may change since.
// `refusal` says what may not ("e não pode mais ser alterada", ": seus itens ...").
[[noreturn]] void noteLocked(const InvoiceState& state, const RowKey& invoiceKey, std::string_view refusal) {
    throw ServiceError(withNote(state, invoiceKey) + std::string(refusal) + ". Nada foi gravado.");
}

// Each item's value with tax follows its unit value and its invoice's tax: an item whose
// stored value differs at the cent is written again (a change of the header's tax).
void recomputeItemValues(Database& db, const std::set<RowKey>& invoices, AuditTrail& audit) {
    static const std::size_t unit = columnIndex(itemTable(), "VRUNITEINVOI"), value = columnIndex(itemTable(), "VRITEM");
    auto items = db.prepare(
        "SELECT NRSEQITINVOI, VRUNITEINVOI, VRITEM FROM ITEMINVOICE"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?");
    auto update = db.prepare(
        "UPDATE ITEMINVOICE SET VRITEM = ? WHERE CDFILIAL = ? AND NRINVOICE = ? AND"
        " NRSEQITINVOI = ?");
    for (const RowKey& k : invoices) {
        const auto state = lockInvoice(db, k);
        if (!state || state->hasNote()) continue;
        struct Change {
            RowKey key;
            RowValues before, after;
        };
        std::vector<Change> changes;
        items->reset();
        items->bindText(1, k[0]);
        items->bindText(2, k[1]);
        while (items->step()) {
            if (items->columnIsNull(1)) continue;
            if (!state->tax) taxMissing(k);
            Change c{{k[0], k[1], std::string(items->columnText(0))}, RowValues(itemTable().columns.size()), {}};
            c.before[unit] = items->columnDouble(1);
            c.before[value] = readValue(*items, 2, platform::FieldType::Float);
            c.after = c.before;
            c.after[value] = invoice::valueWithTax(items->columnDouble(1), *state->tax);
            if (!sameValue(itemTable().columns[value], c.before[value], c.after[value]))
                changes.push_back(std::move(c));
        }
        for (const Change& c : changes) {
            update->reset();
            update->bindDouble(1, std::get<double>(c.after[value]));
            for (int i = 0; i < 3; ++i) update->bindText(2 + i, c.key[static_cast<std::size_t>(i)]);
            update->step();
            audit.modified(itemTable(), c.key, c.before, c.after, {value});
        }
    }
}

// Adds the amount of `column` to a total in cents. Each amount and the total stay within
// platform::kLargestAmount (a value with tax can pass it when its unit value does not), so
// the sum never leaves int64.
void addAmount(std::int64_t& cents, const Statement& row, int column, const RowKey& invoiceKey) {
    if (row.columnIsNull(column)) return;
    const double amount = row.columnDouble(column);
    if (platform::amountInRange(amount)) {
        cents += platform::toCents(amount);
        if (platform::amountInRange(platform::fromCents(cents))) return;
    }
    throw ServiceError(capitalized(invoiceName(invoiceKey)) + ": o total passa de " + platform::kLargestAmountText +
                       ", o maior valor que uma Nota Fiscal aceita. Nada foi gravado.");
}

// Subtotal (values without tax) and total (with tax) are the sums of the stored items, in
// cents. The row is locked by a statement of its own first: on PostgreSQL the sums then
// read the items of every writer of this invoice that committed before us.
void recomputeTotals(Database& db, const std::set<RowKey>& invoices, AuditTrail& audit) {
    static const std::size_t subtotal = columnIndex(invoiceTable(), "VRSUBTOTAL"),
                             total = columnIndex(invoiceTable(), "VRTOTAL");
    auto items = db.prepare("SELECT VRUNITEINVOI, VRITEM FROM ITEMINVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?");
    auto totals = db.prepare("SELECT VRSUBTOTAL, VRTOTAL FROM INVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?");
    auto update = db.prepare("UPDATE INVOICE SET VRSUBTOTAL = ?, VRTOTAL = ? WHERE CDFILIAL = ? AND NRINVOICE = ?");
    for (const RowKey& k : invoices) {
        // A noted invoice keeps the totals its note was made with (its items cannot change).
        const auto state = lockInvoice(db, k);
        if (!state || state->hasNote()) continue;
        std::int64_t unitCents = 0, valueCents = 0;
        items->reset();
        items->bindText(1, k[0]);
        items->bindText(2, k[1]);
        while (items->step()) {
            addAmount(unitCents, *items, 0, k);
            addAmount(valueCents, *items, 1, k);
        }
        RowValues before(invoiceTable().columns.size());
        totals->reset();
        totals->bindText(1, k[0]);
        totals->bindText(2, k[1]);
        if (totals->step()) {
            before[subtotal] = readValue(*totals, 0, platform::FieldType::Float);
            before[total] = readValue(*totals, 1, platform::FieldType::Float);
        }
        while (totals->step()) {
        }
        RowValues after = before;
        after[subtotal] = platform::fromCents(unitCents);
        after[total] = platform::fromCents(valueCents);
        ChangedColumns changed;
        for (std::size_t c : {subtotal, total})
            if (!sameValue(invoiceTable().columns[c], before[c], after[c])) changed.push_back(c);
        if (changed.empty()) continue;
        update->reset();
        update->bindDouble(1, std::get<double>(after[subtotal]));
        update->bindDouble(2, std::get<double>(after[total]));
        update->bindText(3, k[0]);
        update->bindText(4, k[1]);
        update->step();
        audit.modified(invoiceTable(), k, before, after, changed);
    }
}

// The rows of one invoice in a child table, as stored, for the audit of their deletion.
void auditChildrenDeleted(Database& db, const TableShape& t, const RowKey& invoice, AuditTrail& audit) {
    std::string sql = "SELECT ";
    for (std::size_t c = 0; c < t.columns.size(); ++c) sql += (c ? ", " : "") + std::string(t.columns[c].name);
    sql += " FROM " + std::string(t.table) + " WHERE CDFILIAL = ? AND NRINVOICE = ?";
    auto st = db.prepare(sql);
    st->bindText(1, invoice[0]);
    st->bindText(2, invoice[1]);
    while (st->step()) {
        RowValues stored(t.columns.size());
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            stored[c] = readValue(*st, static_cast<int>(c), t.columns[c].type);
        RowKey key;
        for (std::size_t c = 0; c < t.keyCount; ++c) key.push_back(valueText(stored[c]));
        audit.deleted(t, key, stored);
    }
}

// What a row's values say of its note (the row as stored, or as a client writes it).
InvoiceState stateOf(const RowValues& stored) {
    static const std::size_t nf = columnIndex(invoiceTable(), "NRLANCTONF"),
                             flag = columnIndex(invoiceTable(), "IDGERNFINVOI");
    return {std::string(platform::trimmed(valueText(stored[nf]))), platform::trimmed(valueText(stored[flag])) == "S", {}};
}

// Only the generation of a note records it on its invoice (GeraNF, in the transaction that
// makes the note): a number or flag written by a client would name a note that does not
// exist, and lock the invoice against its real one.
void requireNoNoteWritten(const RowValues& after, const RowKey& key) {
    if (stateOf(after).hasNote())
        throw ServiceError(capitalized(invoiceName(key)) +
                           " não tem Nota Fiscal gerada: o número e a marca da nota só são gravados pela geração"
                           " da Nota Fiscal. Nada foi gravado.");
}

// A note the invoice was released from (cancelled) stays a fiscal document of that invoice:
// the invoice keeps existing with it.
void refuseDeleteWithReleasedNote(Database& db, const RowKey& key) {
    auto st = db.prepare(
        "SELECT NRNOTAFISCAL, IDSITUACAONFE FROM NOTAFISCAL WHERE CDFILIALINV = ? AND NRINVOICE = ?"
        " ORDER BY NRNOTAFISCAL");
    st->bindText(1, key[0]);
    st->bindText(2, key[1]);
    if (!st->step()) return;
    const std::string note(platform::trimmed(st->columnText(0))), state(st->columnText(1));
    while (st->step()) {
    }
    throw ServiceError(capitalized(invoiceName(key)) + " teve a Nota Fiscal " + note +
                       (state.empty() ? std::string() : " (" + state + ")") +
                       " e não pode ser excluída. Nada foi gravado.");
}

// `taxChanged` collects the invoices whose tax a modify changes: their items' values follow.
DeltaRules invoiceRules(AuditTrail& audit, std::set<RowKey>& taxChanged) {
    return DeltaRules{
        {},
        [](Database& db, const RowKey& key, const RowValues& after) {
            requireNoNoteWritten(after, key);
            checkHeader(db, key, after);
        },
        [&taxChanged](Database& db, const RowKey& key, const RowValues& stored, const RowValues& after,
                      const ChangedColumns& changed) {
            // Writing the values already stored is harmless: the screen sends the note's
            // number and flag again after generating it.
            const InvoiceState state = stateOf(stored);
            if (!state.hasNote()) {
                if (changed.empty()) return;
                requireNoNoteWritten(after, key);
                checkHeader(db, key, after);
                static const std::size_t tax = columnIndex(invoiceTable(), "VRPEACRINVOI");
                if (std::find(changed.begin(), changed.end(), tax) != changed.end()) taxChanged.insert(key);
                return;
            }
            if (changed.empty()) return;
            static const std::size_t nf = columnIndex(invoiceTable(), "NRLANCTONF");
            if (!state.note.empty() && std::find(changed.begin(), changed.end(), nf) != changed.end())
                noteLocked(state, key, "; o número da nota não pode ser alterado");
            noteLocked(state, key, " e não pode mais ser alterada");
        },
        [&audit](Database& db, const RowKey& key, const RowValues& stored) {
            const InvoiceState state = stateOf(stored);
            if (state.hasNote()) noteLocked(state, key, " e não pode ser excluída");
            refuseDeleteWithReleasedNote(db, key);
            auditChildrenDeleted(db, itemTable(), key, audit);
            auditChildrenDeleted(db, messageTable(), key, audit);
            for (const char* sql : {"DELETE FROM ITEMINVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?",
                                    "DELETE FROM DADOSADICINV WHERE CDFILIAL = ? AND NRINVOICE = ?"}) {
                auto st = db.prepare(sql);
                st->bindText(1, key[0]);
                st->bindText(2, key[1]);
                st->step();
            }
        },
    };
}

// Items and messages belong to a stored invoice without a fiscal note; each invoice is
// read once per delta. `refusal` ends the text that refuses a change of one
// (": seus itens não podem mais ...").
DeltaRules childRules(std::map<RowKey, InvoiceState>& checked, std::string_view refusal, bool items) {
    // `last` spares the lookup for the rows that follow one of the same invoice.
    auto invoiceOf = [&checked, last = static_cast<const std::pair<const RowKey, InvoiceState>*>(
                                    nullptr)](Database& db,
                                              const RowKey& key) mutable -> const std::pair<const RowKey, InvoiceState>& {
        if (last && last->first[0] == key[0] && last->first[1] == key[1]) return *last;
        RowKey invoice{key[0], key[1]};
        auto it = checked.find(invoice);
        if (it == checked.end()) it = checked.emplace(invoice, requireInvoice(db, invoice)).first;
        last = &*it;
        return *it;
    };
    auto unlocked = [invoiceOf, refusal = std::string(refusal)](Database& db, const RowKey& key) mutable {
        const auto& [invoice, state] = invoiceOf(db, key);
        if (state.hasNote()) noteLocked(state, invoice, refusal);
    };
    // An item's value with tax is the server's: its unit value under its invoice's tax.
    std::function<void(Database&, const RowKey&, RowValues&)> complete;
    if (items)
        complete = [invoiceOf](Database& db, const RowKey& key, RowValues& after) mutable {
            static const std::size_t unit = columnIndex(itemTable(), "VRUNITEINVOI"),
                                     value = columnIndex(itemTable(), "VRITEM");
            const auto* unitValue = std::get_if<double>(&after[unit]);
            if (!unitValue) {
                after[value] = {};
                return;
            }
            const auto& [invoice, state] = invoiceOf(db, key);
            if (!state.tax) {
                if (!state.hasNote()) taxMissing(invoice);
                return;  // a noted invoice refuses the change itself
            }
            after[value] = invoice::valueWithTax(*unitValue, *state.tax);
        };
    return DeltaRules{complete,
                      [unlocked](Database& db, const RowKey& key, const RowValues&) mutable { unlocked(db, key); },
                      [unlocked](Database& db, const RowKey& key, const RowValues&, const RowValues&,
                                 const ChangedColumns& changed) mutable {
                          if (changed.empty()) return;  // writes what is stored: harmless, no invoice needed
                          unlocked(db, key);
                      },
                      [unlocked](Database& db, const RowKey& key, const RowValues&) mutable { unlocked(db, key); }};
}

// The invoices of the rows, each once, in key order (the order their rows are locked in).
std::set<RowKey> invoicesOf(const std::vector<RowKey>& rows) {
    std::set<RowKey> out;
    const RowKey* last = nullptr;  // rows of one invoice mostly come together
    for (const RowKey& k : rows) {
        if (last && (*last)[0] == k[0] && (*last)[1] == k[1]) continue;
        out.insert({k[0], k[1]});
        last = &k;
    }
    return out;
}

// The audit rows go in with the changes they record, or not at all.
void commitUnlessCancelled(Database& db, Transaction& tx, AuditTrail& audit, const CancelCheck& cancelled) {
    // A caller that gave up is told the call failed: nothing may stay written.
    if (cancelled && cancelled()) throw ServiceError("A gravação foi cancelada pelo cliente; nada foi gravado.");
    audit.write(db);
    tx.commit();
}

}  // namespace

void setInvoice(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled,
                const Caller& caller) {
    platform::Delta delta = decodeClientDelta(bytes);
    stats.rowsIn = delta.rows.size();
    Transaction tx(db);
    AuditTrail audit(caller, "SetInvoice");
    std::set<RowKey> taxChanged;
    const DeltaResult r =
        applyDelta(db, invoiceTable(), std::move(delta), invoiceRules(audit, taxChanged), cancelled, &audit);
    recomputeItemValues(db, taxChanged, audit);
    recomputeTotals(db, std::set<RowKey>(r.touched.begin(), r.touched.end()), audit);
    commitUnlessCancelled(db, tx, audit, cancelled);
}

namespace {

void setChildren(Database& db, const TableShape& table, std::string_view noteRefusal, std::string_view bytes,
                 CallStats& stats, const CancelCheck& cancelled, bool items, AuditTrail& audit) {
    platform::Delta delta = decodeClientDelta(bytes);
    stats.rowsIn = delta.rows.size();
    Transaction tx(db);
    std::map<RowKey, InvoiceState> checked;
    const DeltaResult r =
        applyDelta(db, table, std::move(delta), childRules(checked, noteRefusal, items), cancelled, &audit);
    if (items) recomputeTotals(db, invoicesOf(r.touched), audit);
    commitUnlessCancelled(db, tx, audit, cancelled);
}

}  // namespace

void setItens(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled, const Caller& caller) {
    AuditTrail audit(caller, "SetItens");
    setChildren(db, itemTable(), ": seus itens não podem mais ser incluídos, alterados ou excluídos", bytes, stats,
                cancelled, true, audit);
}

void setDadosAdi(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled,
                 const Caller& caller) {
    AuditTrail audit(caller, "SetDadosAdi");
    setChildren(db, messageTable(), ": suas mensagens não podem mais ser incluídas, alteradas ou excluídas", bytes,
                stats, cancelled, false, audit);
}

}  // namespace server
