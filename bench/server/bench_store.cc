/*
 * Fills one fixed branch of a server database with synthetic invoices and details, and times raw
 * inserts and reads against it. Cell values are chosen by column name and laid out in the order of
 * the table shape, the same order the SQL column lists use, so positions agree in statements and
 * in the delta. Seeding invoices first clears the branch's details too, so details have to be
 * seeded after the invoices. Each write path commits its own transaction.
 */
#include "bench/server/bench_store.h"

#include "platform/data/delta.h"
#include "proto/code_form.h"
#include "server/record_tables.h"
#include "server/storage/sql_date.h"

#include <chrono>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never goes backwards, so a change of the system time during a run can't distort
// the result, which keeps fractions of a millisecond.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Walks the columns in the same order as rowOf, which is what lets the values be bound by position
// alone.
std::string columnList(const server::TableShape& t) {
    std::string s;
    for (const auto& c : t.columns) s += (s.empty() ? "" : ", ") + std::string(c.name);
    return s;
}

// Builds the groups after VALUES: 3 columns and 2 rows give "(?,?,?),(?,?,?)". Zero rows give an
// empty string, which would leave the INSERT incomplete, so callers ask for at least one.
std::string placeholders(std::size_t columns, int rows) {
    std::string one = "(";
    for (std::size_t i = 0; i < columns; ++i) one += i ? ",?" : "?";
    one += ')';
    std::string s;
    for (int r = 0; r < rows; ++r) s += (r ? "," : "") + one;
    return s;
}

// Values of synthetic rows by column name, so they follow the table specs' column order.
platform::Value invoiceValue(std::string_view c, int n, platform::Date due) {
    using V = platform::Value;
    if (c == "CDFILIAL" || c == "CDFILIALNF") return V(std::string(kBranch));
    if (c == "NRINVOICE") return V(invoiceNumber(n));
    // Invoices cycle through 40 client codes: invoice 41 gets CL1 again, as invoice 1 did.
    if (c == "CDCLIENTE") return V("CL" + std::to_string(n % 40));
    if (c == "CDEMPRESA" || c == "CDTPBAIXAREC") return V(std::string("01"));
    if (c == "CDINDICE") return V(std::string("0001"));
    if (c == "DSLOCAEMBARQ") return V(std::string("Porto de Santos - SP"));
    if (c == "CDTPINDICE") return V(std::string("M"));
    if (c == "IDGERNFINVOI") return V(std::string("N"));
    if (c == "DTVENINVOICE") return V(due);
    if (c == "DTINVOICE") return V(platform::Date{due.days - 30});
    if (c == "VRPEACRINVOI") return V(2.5);
    // The subtotal cycles from 1000 to 1976, and the total below uses the same remainder, so it
    // stays exactly 25 above: invoice 978 has 1001 and 1026.
    if (c == "VRSUBTOTAL") return V(1000.0 + n % 977);
    if (c == "VRTOTAL") return V(1025.0 + n % 977);
    // An unlisted column still yields a cell, so a column added to the table shape doesn't shift
    // the ones after it.
    return V();
}

platform::Value itemValue(std::string_view c, int n, int seq) {
    using V = platform::Value;
    if (c == "CDFILIAL") return V(std::string(kBranch));
    if (c == "NRINVOICE") return V(invoiceNumber(n));
    if (c == "NRSEQITINVOI") return V(std::to_string(seq));
    if (c == "CDARVPROD") return V(std::string("01.02"));
    // Product codes repeat after 200 items, while the item's sequence number keeps growing and
    // tells the rows apart.
    if (c == "CDPRODUTO") return V("PRD" + std::to_string(seq % 200));
    if (c == "VRUNITEINVOI") return V(12.5 + seq);
    if (c == "VRITEM") return V(12.8 + seq);
    return V();
}

platform::Value messageValue(std::string_view c, int n, int seq) {
    using V = platform::Value;
    if (c == "CDFILIAL") return V(std::string(kBranch));
    if (c == "NRINVOICE") return V(invoiceNumber(n));
    if (c == "NRDADOADIINV") return V(std::to_string(seq));
    if (c == "CDMENSAGEM") return V(std::string("001"));
    if (c == "DSDADOADIINV") return V(std::string("Mercadoria destinada à exportação, isenta de ICMS."));
    return V();
}

// Calls the value function once per column, so the row has exactly as many cells as columnList has
// names.
template <class ValueFn>
std::vector<platform::Value> rowOf(const server::TableShape& t, ValueFn value) {
    std::vector<platform::Value> row;
    for (const auto& c : t.columns) row.push_back(value(c.name));
    return row;
}

std::vector<platform::Value> invoiceRow(int n, platform::Date due) {
    return rowOf(server::invoiceTable(), [&](std::string_view c) { return invoiceValue(c, n, due); });
}
std::vector<platform::Value> itemRow(int n, int seq) {
    return rowOf(server::itemTable(), [&](std::string_view c) { return itemValue(c, n, seq); });
}
std::vector<platform::Value> messageRow(int n, int seq) {
    return rowOf(server::messageTable(), [&](std::string_view c) { return messageValue(c, n, seq); });
}

// Parameter indexes start at 1. Dates are bound as SQL date text, and a value holding none of the
// four tested types becomes NULL.
void bind(server::Statement& st, int index, const platform::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) st.bindText(index, *s);
    else if (const auto* d = std::get_if<double>(&v)) st.bindDouble(index, *d);
    else if (const auto* i = std::get_if<std::int64_t>(&v)) st.bindInt64(index, *i);
    else if (const auto* dt = std::get_if<platform::Date>(&v)) st.bindText(index, server::toSqlDate(*dt));
    else st.bindNull(index);
}

// Inserts rows `batch` at a time with multi-row INSERTs.
template <class RowFn>
void insertRows(server::Database& db, const server::TableShape& t, int count, RowFn row) {
    // A full statement binds 500 times the column count, so a larger batch or a wider table moves
    // closer to the engine's parameter limit.
    constexpr int kBatch = 500;
    const std::string head = "INSERT INTO " + std::string(t.table) + " (" + columnList(t) + ") VALUES ";
    auto full = db.prepare(head + placeholders(t.columns.size(), kBatch));
    for (int first = 0; first < count; first += kBatch) {
        const int rows = std::min(kBatch, count - first);
        std::unique_ptr<server::Statement> partial;
        server::Statement* st = full.get();
        // Only the last round can be short: 1200 rows run as 500, 500 and 200, the last with a
        // statement of its own size.
        if (rows < kBatch) {
            partial = db.prepare(head + placeholders(t.columns.size(), rows));
            st = partial.get();
        }
        // The index runs on across the rows of the batch: with 10 columns, the second row starts
        // at parameter 11.
        int p = 1;
        for (int r = 0; r < rows; ++r)
            for (const auto& v : row(first + r)) bind(*st, p++, v);
        while (st->step()) {
        }
        // The full statement is used again in the next round, so it must be reset before new
        // values are bound.
        st->reset();
    }
}

// INVOICE is emptied last, so no step leaves details behind whose invoice is already gone.
void deleteBranch(server::Database& db) {
    for (const char* table : {"ITEMINVOICE", "DADOSADICINV", "INVOICE"}) {
        auto st = db.prepare(std::string("DELETE FROM ") + table + " WHERE CDFILIAL = ?");
        st->bindText(1, kBranch);
        while (st->step()) {
        }
    }
}

}  // namespace

// Invoices, items, messages and the delta all get their number here, which keeps the details
// matched to their invoice.
std::string invoiceNumber(int n) { return *rdm::codeForm(std::to_string(n), 10); }

// Due dates cycle through `dueDays` consecutive days: with 10, invoices 1 and 11 both fall on
// `firstDue`. `dueDays` is a divisor and must be above zero.
void seedInvoices(server::Database& db, int invoices, platform::Date firstDue, int dueDays) {
    server::Transaction tx(db);
    deleteBranch(db);
    insertRows(db, server::invoiceTable(), invoices,
               [&](int i) { return invoiceRow(i + 1, platform::Date{firstDue.days + i % dueDays}); });
    tx.commit();
}

// Sequences start at 1 on each call and nothing is deleted first, so a second call for the same
// invoice repeats the same keys.
void seedDetails(server::Database& db, int n, int items, int messages) {
    server::Transaction tx(db);
    insertRows(db, server::itemTable(), items, [&](int i) { return itemRow(n, i + 1); });
    insertRows(db, server::messageTable(), messages, [&](int i) { return messageRow(n, i + 1); });
    tx.commit();
}

std::string itemInsertDelta(int n, int items) {
    platform::Delta delta;
    // The field definitions follow the column order of itemRow, so cell k of each row belongs to
    // field k.
    for (const auto& c : server::itemTable().columns) {
        platform::FieldDef def;
        def.name = std::string(c.name);
        def.type = c.type;
        def.size = c.type == platform::FieldType::Text ? 20 : 0;
        delta.fields.push_back(std::move(def));
    }
    for (int i = 1; i <= items; ++i) {
        platform::DeltaRow row;
        row.kind = platform::ChangeKind::Insert;
        row.after = itemRow(n, i);
        delta.rows.push_back(std::move(row));
    }
    return delta.encode();
}

double rawInsertItemsMs(server::Database& db, int n, int items) {
    const server::TableShape& t = server::itemTable();
    // The clock starts before the transaction and the prepare, so both count, as do building the
    // rows and the commit.
    const auto t0 = Clock::now();
    server::Transaction tx(db);
    auto st = db.prepare("INSERT INTO ITEMINVOICE (" + columnList(t) + ") VALUES " + placeholders(t.columns.size(), 1));
    for (int i = 1; i <= items; ++i) {
        int p = 1;
        for (const auto& v : itemRow(n, i)) bind(*st, p++, v);
        while (st->step()) {
        }
        st->reset();
    }
    tx.commit();
    return msSince(t0);
}

double readInvoicesMs(server::Database& db, std::size_t& rows) {
    const auto t0 = Clock::now();
    auto st = db.prepare("SELECT " + columnList(server::invoiceTable()) +
                         " FROM INVOICE WHERE CDFILIAL = ? ORDER BY CDFILIAL, NRINVOICE");
    st->bindText(1, kBranch);
    // The copies stay alive until the time is taken, so the measurement includes making them but
    // not freeing them.
    std::vector<std::vector<std::string>> copies;
    while (st->step()) {
        std::vector<std::string> row;
        row.reserve(static_cast<std::size_t>(st->columnCount()));
        for (int c = 0; c < st->columnCount(); ++c) row.emplace_back(st->columnText(c));
        copies.push_back(std::move(row));
    }
    rows = copies.size();
    return msSince(t0);
}

}  // namespace bench
