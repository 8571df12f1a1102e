// Writing methods: the three deltas, each in one transaction, all or nothing.
#include "server/column_values.h"
#include "proto/code_form.h"
#include "server/audit_trail.h"
#include "server/delta_apply.h"
#include "server/invoice_methods.h"
#include "server/service_error.h"

#include <algorithm>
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
    bool hasNote() const { return !note.empty() || generated; }
};

// Locks the invoice row where the engine locks rows (SQLite holds its write lock): an
// invoice deleted meanwhile takes its items along or is seen as missing here, and writers
// of one invoice's children queue instead of computing its totals from stale snapshots.
std::optional<InvoiceState> lockInvoice(Database& db, const RowKey& key) {
    auto st = db.prepare("SELECT NRLANCTONF, IDGERNFINVOI FROM INVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?" +
                         std::string(rowLockClause(db)));
    st->bindText(1, key[0]);
    st->bindText(2, key[1]);
    if (!st->step()) return std::nullopt;
    InvoiceState state{std::string(rdm::trimBlanks(st->columnText(0))), rdm::trimBlanks(st->columnText(1)) == "S"};
    while (st->step()) {
    }
    return state;
}

InvoiceState requireInvoice(Database& db, const RowKey& key) {
    auto state = lockInvoice(db, key);
    if (!state)
        throw ServiceError(capitalized(invoiceName(key)) + " não existe; grave a Invoice antes dos itens e "
                           "mensagens. Nada foi gravado.");
    return *state;
}

// "a Invoice 0001/0000000001 tem a Nota Fiscal 0000000007" (or "já tem Nota Fiscal gerada").
std::string withNote(const InvoiceState& state, const RowKey& invoiceKey) {
    return capitalized(invoiceName(invoiceKey)) + (state.note.empty() ? std::string(" já tem Nota Fiscal gerada")
                                                                      : " tem a Nota Fiscal " + state.note);
}

// The fiscal note was made from the invoice as stored: nothing of it may change since.
// `refusal` says what may not ("e não pode mais ser alterada", ": seus itens ...").
[[noreturn]] void noteLocked(const InvoiceState& state, const RowKey& invoiceKey, std::string_view refusal) {
    throw ServiceError(withNote(state, invoiceKey) + std::string(refusal) + ". Nada foi gravado.");
}

// The stored totals of an invoice, in INVOICE's column order (other columns null).
RowValues storedTotals(Statement& st, const RowKey& key, std::size_t subtotal, std::size_t total) {
    st.reset();
    st.bindText(1, key[0]);
    st.bindText(2, key[1]);
    RowValues v(invoiceTable().columns.size());
    if (st.step()) {
        v[subtotal] = readValue(st, 0, platform::FieldType::Float);
        v[total] = readValue(st, 1, platform::FieldType::Float);
    }
    while (st.step()) {
    }
    return v;
}

// Subtotal (values without tax) and total (with tax) follow the stored items, both summed
// in one pass over them. The row is locked by a statement of its own first: on PostgreSQL
// the sums then read the items of every writer of this invoice that committed before us.
void recomputeTotals(Database& db, const std::set<RowKey>& invoices, AuditTrail& audit) {
    auto st = db.prepare(
        "UPDATE INVOICE SET (VRSUBTOTAL, VRTOTAL) ="
        " (SELECT COALESCE(SUM(VRUNITEINVOI), 0), COALESCE(SUM(VRITEM), 0) FROM ITEMINVOICE T"
        "   WHERE T.CDFILIAL = INVOICE.CDFILIAL AND T.NRINVOICE = INVOICE.NRINVOICE)"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?");
    auto totals = db.prepare("SELECT VRSUBTOTAL, VRTOTAL FROM INVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?");
    static const std::size_t subtotal = findColumn(invoiceTable(), "VRSUBTOTAL") - invoiceTable().columns.data(),
                             total = findColumn(invoiceTable(), "VRTOTAL") - invoiceTable().columns.data();
    for (const RowKey& k : invoices) {
        // A noted invoice keeps the totals its note was made with (its items cannot change).
        const auto state = lockInvoice(db, k);
        if (!state || state->hasNote()) continue;
        const RowValues before = storedTotals(*totals, k, subtotal, total);
        st->reset();
        st->bindText(1, k[0]);
        st->bindText(2, k[1]);
        st->step();
        const RowValues after = storedTotals(*totals, k, subtotal, total);
        ChangedColumns changed;
        for (std::size_t c : {subtotal, total})
            if (!sameValue(before[c], after[c])) changed.push_back(c);
        if (!changed.empty()) audit.modified(invoiceTable(), k, before, after, changed);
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
    static const auto column = [](std::string_view name) {
        const auto& cols = invoiceTable().columns;
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == name) return i;
        throw std::logic_error("INVOICE without " + std::string(name));
    };
    static const std::size_t nf = column("NRLANCTONF"), flag = column("IDGERNFINVOI");
    return {std::string(rdm::trimBlanks(valueText(stored[nf]))), rdm::trimBlanks(valueText(stored[flag])) == "S"};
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

DeltaRules invoiceRules(AuditTrail& audit) {
    return DeltaRules{
        [](Database&, const RowKey& key, const RowValues& after) { requireNoNoteWritten(after, key); },
        [](Database&, const RowKey& key, const RowValues& stored, const RowValues& after, const ChangedColumns& changed) {
            // Writing the values already stored is harmless: the screen sends the note's
            // number and flag again after generating it.
            const InvoiceState state = stateOf(stored);
            if (!state.hasNote()) {
                if (!changed.empty()) requireNoNoteWritten(after, key);
                return;
            }
            if (changed.empty()) return;
            static const std::size_t nf = findColumn(invoiceTable(), "NRLANCTONF") - invoiceTable().columns.data();
            if (!state.note.empty() && std::find(changed.begin(), changed.end(), nf) != changed.end())
                noteLocked(state, key, "; o número da nota não pode ser alterado");
            noteLocked(state, key, " e não pode mais ser alterada");
        },
        [&audit](Database& db, const RowKey& key, const RowValues& stored) {
            const InvoiceState state = stateOf(stored);
            if (state.hasNote()) noteLocked(state, key, " e não pode ser excluída");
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
DeltaRules childRules(std::map<RowKey, InvoiceState>& checked, std::string_view refusal) {
    // `last` spares the lookup for the rows that follow one of the same invoice.
    auto invoiceOf = [&checked, last = static_cast<const std::pair<const RowKey, InvoiceState>*>(nullptr)](
                         Database& db, const RowKey& key) mutable -> const std::pair<const RowKey, InvoiceState>& {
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
    return DeltaRules{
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
    const platform::Delta delta = decodeClientDelta(bytes);
    stats.rowsIn = delta.rows.size();
    Transaction tx(db);
    AuditTrail audit(caller, "SetInvoice");
    const DeltaResult r = applyDelta(db, invoiceTable(), delta, invoiceRules(audit), cancelled, &audit);
    recomputeTotals(db, std::set<RowKey>(r.touched.begin(), r.touched.end()), audit);
    commitUnlessCancelled(db, tx, audit, cancelled);
}

namespace {

void setChildren(Database& db, const TableShape& table, std::string_view noteRefusal, std::string_view bytes,
                 CallStats& stats, const CancelCheck& cancelled, bool affectsTotals, AuditTrail& audit) {
    const platform::Delta delta = decodeClientDelta(bytes);
    stats.rowsIn = delta.rows.size();
    Transaction tx(db);
    std::map<RowKey, InvoiceState> checked;
    const DeltaResult r = applyDelta(db, table, delta, childRules(checked, noteRefusal), cancelled, &audit);
    if (affectsTotals) recomputeTotals(db, invoicesOf(r.touched), audit);
    commitUnlessCancelled(db, tx, audit, cancelled);
}

}  // namespace

void setItens(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled,
              const Caller& caller) {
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
