// Writing methods: the three deltas, each in one transaction, all or nothing.
#include "server/column_values.h"
#include "proto/code_form.h"
#include "server/delta_apply.h"
#include "server/invoice_methods.h"
#include "server/service_error.h"

#include <set>

namespace server {
namespace {

std::string invoiceName(const RowKey& key) { return invoiceTable().describe({key[0], key[1]}); }

// Locks the invoice row where the engine locks rows (SQLite holds its write lock): an
// invoice deleted meanwhile takes its items along or is seen as missing here, and writers
// of one invoice's children queue instead of computing its totals from stale snapshots.
bool lockInvoice(Database& db, const RowKey& key) {
    auto st = db.prepare("SELECT 1 FROM INVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?" +
                         std::string(rowLockClause(db)));
    st->bindText(1, key[0]);
    st->bindText(2, key[1]);
    const bool found = st->step();
    while (found && st->step()) {
    }
    return found;
}

void requireInvoice(Database& db, const RowKey& key) {
    if (!lockInvoice(db, key))
        throw ServiceError(capitalized(invoiceName(key)) + " não existe; grave a Invoice antes dos itens e "
                           "mensagens. Nada foi gravado.");
}

// Subtotal (values without tax) and total (with tax) follow the stored items, both summed
// in one pass over them. The row is locked by a statement of its own first: on PostgreSQL
// the sums then read the items of every writer of this invoice that committed before us.
void recomputeTotals(Database& db, const std::set<RowKey>& invoices) {
    auto st = db.prepare(
        "UPDATE INVOICE SET (VRSUBTOTAL, VRTOTAL) ="
        " (SELECT COALESCE(SUM(VRUNITEINVOI), 0), COALESCE(SUM(VRITEM), 0) FROM ITEMINVOICE T"
        "   WHERE T.CDFILIAL = INVOICE.CDFILIAL AND T.NRINVOICE = INVOICE.NRINVOICE)"
        " WHERE CDFILIAL = ? AND NRINVOICE = ?");
    for (const RowKey& k : invoices) {
        if (!lockInvoice(db, k)) continue;
        st->reset();
        st->bindText(1, k[0]);
        st->bindText(2, k[1]);
        st->step();
    }
}

std::string noteOf(const RowValues& stored) {
    static const std::size_t nf = [] {
        const auto& cols = invoiceTable().columns;
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == "NRLANCTONF") return i;
        return std::size_t{0};
    }();
    return std::string(rdm::trimBlanks(valueText(stored[nf])));
}

const DeltaRules& invoiceRules() {
    static const DeltaRules rules{
        nullptr,
        [](Database&, const RowKey& key, const RowValues& stored, const RowValues& after) {
            const std::string note = noteOf(stored);
            if (!note.empty() && noteOf(after) != note)
                throw ServiceError(capitalized(invoiceName(key)) + " tem a Nota Fiscal " + note +
                                   "; o número da nota não pode ser alterado. Nada foi gravado.");
        },
        [](Database& db, const RowKey& key, const RowValues& stored) {
            const std::string note = noteOf(stored);
            if (!note.empty())
                throw ServiceError(capitalized(invoiceName(key)) + " tem a Nota Fiscal " + note +
                                   " e não pode ser excluída. Nada foi gravado.");
            for (const char* sql : {"DELETE FROM ITEMINVOICE WHERE CDFILIAL = ? AND NRINVOICE = ?",
                                    "DELETE FROM DADOSADICINV WHERE CDFILIAL = ? AND NRINVOICE = ?"}) {
                auto st = db.prepare(sql);
                st->bindText(1, key[0]);
                st->bindText(2, key[1]);
                st->step();
            }
        },
    };
    return rules;
}

// Items and messages belong to a stored invoice; each invoice is checked once per delta.
DeltaRules childRules(std::set<RowKey>& checked) {
    // `last` spares the lookup for the rows that follow one of the same invoice.
    auto check = [&checked, last = static_cast<const RowKey*>(nullptr)](Database& db, const RowKey& key) mutable {
        if (last && (*last)[0] == key[0] && (*last)[1] == key[1]) return;
        const auto [it, added] = checked.insert({key[0], key[1]});
        if (added) requireInvoice(db, *it);
        last = &*it;
    };
    return DeltaRules{check, [check](Database& db, const RowKey& key, const RowValues&, const RowValues&) mutable {
                          check(db, key);
                      },
                      nullptr};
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

void commitUnlessCancelled(Transaction& tx, const CancelCheck& cancelled) {
    // A caller that gave up is told the call failed: nothing may stay written.
    if (cancelled && cancelled()) throw ServiceError("A gravação foi cancelada pelo cliente; nada foi gravado.");
    tx.commit();
}

}  // namespace

void setInvoice(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled) {
    const platform::Delta delta = decodeClientDelta(bytes);
    stats.rowsIn = delta.rows.size();
    Transaction tx(db);
    const DeltaResult r = applyDelta(db, invoiceTable(), delta, invoiceRules(), cancelled);
    recomputeTotals(db, std::set<RowKey>(r.touched.begin(), r.touched.end()));
    commitUnlessCancelled(tx, cancelled);
}

namespace {

void setChildren(Database& db, const TableSpec& table, std::string_view bytes, CallStats& stats,
                 const CancelCheck& cancelled, bool affectsTotals) {
    const platform::Delta delta = decodeClientDelta(bytes);
    stats.rowsIn = delta.rows.size();
    Transaction tx(db);
    std::set<RowKey> checked;
    const DeltaResult r = applyDelta(db, table, delta, childRules(checked), cancelled);
    if (affectsTotals) recomputeTotals(db, invoicesOf(r.touched));
    commitUnlessCancelled(tx, cancelled);
}

}  // namespace

void setItens(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled) {
    setChildren(db, itemTable(), bytes, stats, cancelled, true);
}

void setDadosAdi(Database& db, std::string_view bytes, CallStats& stats, const CancelCheck& cancelled) {
    setChildren(db, messageTable(), bytes, stats, cancelled, false);
}

}  // namespace server
