// GetInvoice: the invoice list of a filter, with the names and addresses of the
// reference tables. A long list is read in key ranges on several connections at once and
// encoded as one packet, so the reading does not hold the call up alone.
#include "db/fields/invoice_fields.h"
#include "platform/data/packet_columns.h"
#include "proto/pick_list.h"
#include "server/invoice_methods.h"
#include "server/packet_rows.h"
#include "server/service_error.h"
#include "server/storage/connection_pool.h"
#include "server/storage/sql_date.h"

#include <array>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace server {

using platform::FieldDefs;

namespace {

constexpr std::size_t kRowsPerPart = 12500;  // below two parts' worth, one query reads it all
// A call therefore starts at most seven worker threads; the calling thread reads the first part
// itself.
constexpr std::size_t kMaxParts = 8;

// Source of every header field: INVOICE I with its branch F, company E, client C,
// index X and settlement type T. Names and addresses come from the reference tables, the
// note's state from NOTAFISCAL.
const SourceMap& headerSources() {
    static const SourceMap m{
        {"CDFILIAL", "I.CDFILIAL"},
        {"IDTPIJURCLIE", "C.IDTPIJURCLIE"},
        {"NMFILIAL", "F.NMFILIAL"},
        {"CDCLIENTE", "I.CDCLIENTE"},
        {"CDPAISCLIE", "C.CDPAISCLIE"},
        {"SGESTADOCLIE", "C.SGESTADOCLIE"},
        {"CDMUNICIPIOCLIE", "C.CDMUNICIPIOCLIE"},
        {"CDEMPRESA", "I.CDEMPRESA"},
        {"NMEMPRESA", "E.NMEMPRESA"},
        {"CDINDICE", "I.CDINDICE"},
        {"NMINDICE", "X.NMINDICE"},
        {"SGINDICE", "X.SGINDICE"},
        {"DSLOCAEMBARQ", "I.DSLOCAEMBARQ"},
        {"CDTPBAIXAREC", "I.CDTPBAIXAREC"},
        {"NMTPBAIXAREC", "T.NMTPBAIXAREC"},
        {"CDTPINDICE", "I.CDTPINDICE"},
        {"CDFILIALNF", "I.CDFILIALNF"},
        {"IDGERNFINVOI", "I.IDGERNFINVOI"},
        {"DSENDEEMPR", "E.DSENDEEMPR"},
        {"CDPAISEMPR", "E.CDPAISEMPR"},
        {"SGESTADOEMPR", "E.SGESTADOEMPR"},
        {"CDMUNICIPIOEMPR", "E.CDMUNICIPIOEMPR"},
        {"NRCEPEMPR", "E.NRCEPEMPR"},
        {"NRINSJUREMPR", "E.NRINSJUREMPR"},
        {"NMRAZSOCCLIE", "C.NMRAZSOCCLIE"},
        {"DSENDECLIE", "C.DSENDECLIE"},
        {"DSCOMPENDCLI", "C.DSCOMPENDCLI"},
        {"NMBAIRCLIE", "C.NMBAIRCLIE"},
        {"NRCEPCLIE", "C.NRCEPCLIE"},
        {"VRTOTAL", "I.VRTOTAL"},
        {"NRLANCTONF", "I.NRLANCTONF"},
        {"NRINVOICE", "I.NRINVOICE"},
        {"DTRECINVOICE", "I.DTRECINVOICE"},
        {"DTVENINVOICE", "I.DTVENINVOICE"},
        {"DTINVOICE", "I.DTINVOICE"},
        {"NMFANTCLIE", "C.NMFANTCLIE"},
        {"NRINSJURCLIE", "C.NRINSJURCLIE"},
        {"VRPEACRINVOI", "I.VRPEACRINVOI"},
        {"VRSUBTOTAL", "I.VRSUBTOTAL"},
        {"NMMUNICIPIOCLIE", "C.NMMUNICIPIOCLIE"},
        {"NMESTADOCLIE", "C.NMESTADOCLIE"},
        {"NMPAISCLIE", "C.NMPAISCLIE"},
        {"NMMUNICIPIOEMPR", "E.NMMUNICIPIOEMPR"},
        {"NMESTADOEMPR", "E.NMESTADOEMPR"},
        {"NMPAISEMPR", "E.NMPAISEMPR"},
        {"IDPERVALOR", "X.IDPERVALOR"},
        // The newest note of the invoice (a cancelled note's invoice is released and may get
        // another), by the index of every note's invoice key.
        {"IDSITUACAONFE",
         "(SELECT N.IDSITUACAONFE FROM NOTAFISCAL N WHERE N.CDFILIALINV = I.CDFILIAL"
         " AND N.NRINVOICE = I.NRINVOICE ORDER BY N.NRNOTAFISCAL DESC LIMIT 1)"},
    };
    return m;
}

// A reference table joined to the invoice by its primary key, equal to the invoice's
// column of the same name.
struct Reference {
    std::string_view alias;  // as headerSources names it
    std::string_view table;
    std::string_view key;
};

constexpr std::array<Reference, 5> kReferences{{{"F", "FILIAL", "CDFILIAL"},
                                                {"E", "EMPRESA", "CDEMPRESA"},
                                                {"C", "CLIENTE", "CDCLIENTE"},
                                                {"X", "INDICE", "CDINDICE"},
                                                {"T", "TIPOBAIXAREC", "CDTPBAIXAREC"}}};

constexpr std::string_view kNoteField = "IDSITUACAONFE";

const std::string& headerFrom() {
    static const std::string from = [] {
        std::string f = " FROM INVOICE I";
        for (const Reference& r : kReferences) {
            const std::string alias(r.alias), key(r.key);
            f += " LEFT JOIN " + std::string(r.table) + " " + alias + " ON " + alias + "." + key + " = I." + key;
        }
        return f;
    }();
    return from;
}

std::vector<std::string> decodeList(std::string_view text, std::string_view what) {
    try {
        return rdm::decodePickList(text);
    } catch (const rdm::PickListError&) {
        throw ServiceError("A lista de " + std::string(what) + " do filtro está mal formada.");
    }
}

// Adds "AND column IN (the codes)" for a picked list of any length, the codes bound as one
// list value.
void addListCriterion(const Database& db, std::string& sql, std::vector<std::string>& params, std::string_view column,
                      const std::vector<std::string>& codes) {
    sql += " AND ";
    sql += column;
    sql += " IN ";
    sql += db.textListSql();
    params.push_back(db.textListValue(codes));
}

struct ListQuery {
    std::string where;  // " WHERE ..." on INVOICE I
    std::vector<std::string> params;
};

ListQuery listCriteria(const Database& db, const InvoiceFilter& f) {
    // The always-true start lets each criterion, and later the key range in readPart, begin with
    // AND. With idGerNF "S" and only a start date, the text has two placeholders and `params`
    // holds "S", then the date.
    ListQuery q{" WHERE 1 = 1", {}};
    if (!f.idGerNF.empty()) {
        q.where += " AND I.IDGERNFINVOI = ?";
        q.params.push_back(f.idGerNF);
    }
    // An empty list means no restriction even when the flag is not "T".
    if (f.idTCliente != "T" && !f.listaClie.empty())
        addListCriterion(db, q.where, q.params, "I.CDCLIENTE", decodeList(f.listaClie, "clientes"));
    if (f.idTFilial != "T" && !f.listaFil.empty()) {
        auto codes = decodeList(f.listaFil, "filiais");
        for (auto& c : codes) c = branchCode(c);
        addListCriterion(db, q.where, q.params, "I.CDFILIAL", codes);
    }
    if (f.dtVencIni) {
        q.where += " AND I.DTVENINVOICE >= ?";
        q.params.push_back(toSqlDate(*f.dtVencIni));
    }
    if (f.dtVencFim) {
        q.where += " AND I.DTVENINVOICE <= ?";
        q.params.push_back(toSqlDate(*f.dtVencFim));
    }
    return q;
}

const FieldDefs& headerDefs() {
    static const FieldDefs defs = invoice::headerFields();
    return defs;
}

using Key = std::pair<std::string, std::string>;

// Keys that cut a list of about `rows` rows into parts of about equal size (each the last
// key of its part), from `candidates`, keys of the list spread evenly in key order; empty
// when the list is short.
std::vector<Key> cutPoints(const std::vector<Key>& candidates, std::size_t rows) {
    const std::size_t parts = std::min({kMaxParts, rows / kRowsPerPart, candidates.size()});
    std::vector<Key> bounds;
    for (std::size_t i = 1; i < parts; ++i) bounds.push_back(candidates[candidates.size() * i / parts - 1]);
    return bounds;
}

// SQLite reads its index in process: every kStride-th key of the list.
std::vector<Key> indexedBounds(Database& db, const ListQuery& q) {
    constexpr std::size_t kStride = 1000;
    auto st = db.prepare("SELECT I.CDFILIAL, I.NRINVOICE FROM INVOICE I" + q.where + " ORDER BY I.CDFILIAL, I.NRINVOICE");
    for (std::size_t i = 0; i < q.params.size(); ++i) st->bindText(static_cast<int>(i + 1), q.params[i]);
    std::vector<Key> candidates;
    std::size_t rows = 0;
    while (st->step())
        if (++rows % kStride == 0) candidates.emplace_back(st->columnText(0), st->columnText(1));
    return cutPoints(candidates, rows);
}

// PostgreSQL would send every key of the list as text, or sort them all to number them (on
// disk, for a long list): the keys of a sample of the table's pages stand for them instead,
// the same pages on every call. A part's size follows the sample; its rows do not.
std::vector<Key> sampledBounds(Database& db, const ListQuery& q) {
    constexpr double kSamplePages = 100;
    auto size = db.prepare("SELECT pg_relation_size('invoice') / current_setting('block_size')::bigint");
    const double pages = size->step() ? static_cast<double>(size->columnInt64(0)) : 0;
    const double percent = std::min(100.0, 100.0 * kSamplePages / std::max(1.0, pages));
    auto st = db.prepare("SELECT I.CDFILIAL, I.NRINVOICE FROM INVOICE I TABLESAMPLE SYSTEM (?) REPEATABLE (0)" +
                         q.where + " ORDER BY I.CDFILIAL, I.NRINVOICE");
    st->bindDouble(1, percent);
    for (std::size_t i = 0; i < q.params.size(); ++i) st->bindText(static_cast<int>(i + 2), q.params[i]);
    std::vector<Key> sample;
    while (st->step()) sample.emplace_back(st->columnText(0), st->columnText(1));
    return cutPoints(sample, static_cast<std::size_t>(static_cast<double>(sample.size()) * 100.0 / percent));
}

std::vector<Key> partBounds(Database& db, const ListQuery& q) {
    return db.engine() == "postgresql" ? sampledBounds(db, q) : indexedBounds(db, q);
}

// " AND (branch, number) > (?, ?)" and "<= (?, ?)" of a part's key range, open at an
// end without a key.
std::string rangeSql(std::string_view branch, std::string_view number, const Key* after, const Key* upTo) {
    std::string pair = "(";
    pair.append(branch).append(", ").append(number).append(")");
    std::string sql;
    if (after) sql.append(" AND ").append(pair).append(" > (?, ?)");
    if (upTo) sql.append(" AND ").append(pair).append(" <= (?, ?)");
    return sql;
}

void bindRange(Statement& st, int& p, const Key* after, const Key* upTo) {
    for (const Key* k : {after, upTo})
        if (k) {
            st.bindText(p++, k->first);
            st.bindText(p++, k->second);
        }
}

std::unique_ptr<Statement> prepareInRange(Database& db, const std::string& sql, const ListQuery& q, const Key* after,
                                          const Key* upTo) {
    auto st = db.prepare(sql + q.where + rangeSql("I.CDFILIAL", "I.NRINVOICE", after, upTo) +
                         " ORDER BY I.CDFILIAL, I.NRINVOICE");
    int p = 1;
    for (const std::string& v : q.params) st->bindText(p++, v);
    bindRange(*st, p, after, upTo);
    return st;
}

// The list in one query, the reference tables and the note joined by the store.
platform::Packet readPart(Database& db, const ListQuery& q, const Key* after, const Key* upTo,
                          const CancelCheck& cancelled) {
    auto st = prepareInRange(db, "SELECT " + selectList(headerDefs(), headerSources()) + headerFrom(), q, after, upTo);
    return rowsToPacket(*st, headerDefs(), cancelled);
}

// A code as stored, never cut to a field's width: the joins compare it whole.
platform::FieldDef codeDef(std::string_view name) {
    platform::FieldDef d;
    d.name = std::string(name);
    return d;
}

// How a part of a long list is read: the invoice's own columns by one query, then the
// columns of each reference table and the note's state filled in from their rows read once
// for the part (joined per row, they cost the store several times the invoice rows).
struct PartLayout {
    struct Names {
        const Reference* reference = nullptr;
        std::size_t code = 0;  // the invoice's code among invoiceDefs
        FieldDefs defs;  // the table's key, then its header fields
        std::string select;
        std::vector<std::size_t> fields;  // the header field of each of defs[1..]
    };
    FieldDefs invoiceDefs;  // the header fields read from INVOICE, then the codes as stored
    std::string invoiceSelect;
    std::vector<int> fromInvoice;  // per header field: its column among invoiceDefs, or -1
    std::vector<Names> names;
    std::size_t branch = 0, number = 0;  // the invoice's key among invoiceDefs
    std::size_t noteField = 0;
};

const PartLayout& partLayout() {
    static const PartLayout layout = [] {
        PartLayout l;
        const FieldDefs& defs = headerDefs();
        const SourceMap& sources = headerSources();
        std::vector<std::string> selects;
        const auto addInvoiceColumn = [&](platform::FieldDef def, std::string select) {
            l.invoiceDefs.push_back(std::move(def));
            selects.push_back(std::move(select));
            return l.invoiceDefs.size() - 1;
        };
        for (const Reference& r : kReferences)
            l.names.push_back({&r, 0, {codeDef(r.key)}, std::string(r.alias) + "." + std::string(r.key), {}});
        l.fromInvoice.assign(defs.size(), -1);
        for (std::size_t h = 0; h < defs.size(); ++h) {
            const auto source = sources.find(defs[h].name);
            const std::string sql = source == sources.end() ? "NULL" : source->second;
            if (defs[h].name == kNoteField) {
                l.noteField = h;
                continue;
            }
            PartLayout::Names* names = nullptr;
            for (PartLayout::Names& n : l.names)
                if (sql.size() > n.reference->alias.size() &&
                    sql.compare(0, n.reference->alias.size(), n.reference->alias) == 0 &&
                    sql[n.reference->alias.size()] == '.')
                    names = &n;
            if (names) {
                names->defs.push_back(defs[h]);
                names->select += ", " + sql;
                names->fields.push_back(h);
            } else {
                l.fromInvoice[h] = static_cast<int>(addInvoiceColumn(defs[h], sql));
            }
        }
        for (PartLayout::Names& n : l.names)
            n.code = addInvoiceColumn(codeDef(n.reference->key), "I." + std::string(n.reference->key));
        l.branch = addInvoiceColumn(codeDef("CDFILIAL"), "I.CDFILIAL");
        l.number = addInvoiceColumn(codeDef("NRINVOICE"), "I.NRINVOICE");
        for (const std::string& sql : selects) l.invoiceSelect += (l.invoiceSelect.empty() ? "" : ", ") + sql;
        return l;
    }();
    return layout;
}

// Appends, for each row, the cell of `src` at row at[row], or a null where it is negative.
void appendCells(platform::Column& dst, const platform::Column& src, const std::vector<std::int64_t>& at) {
    dst.reserve(at.size(), 0);
    for (const std::int64_t i : at) {
        if (i < 0 || src.isNull(static_cast<std::size_t>(i))) {
            dst.appendNull();
            continue;
        }
        const auto r = static_cast<std::size_t>(i);
        switch (dst.type) {
        case platform::FieldType::Text: dst.appendText(src.text(r)); break;
        case platform::FieldType::Float: dst.appendFloat(src.floats[r]); break;
        case platform::FieldType::Integer: dst.appendInteger(src.ints[r]); break;
        case platform::FieldType::Date: dst.appendDate(platform::Date{src.dates[r]}); break;
        }
    }
}

// The texts of columns `key` of row `r` as one key; false when one of them is null (a null
// never joins).
bool joinKey(const platform::PacketColumns& p, const std::vector<std::size_t>& key, std::size_t r, std::string& out) {
    out.clear();
    for (const std::size_t c : key) {
        if (p.cols[c].isNull(r)) return false;
        out += p.cols[c].text(r);
        out += '\0';
    }
    return true;
}

// For each row of `rows`, the row of `table` with the same key, or -1; of several, the last.
std::vector<std::int64_t> matchRows(const platform::PacketColumns& rows, const std::vector<std::size_t>& rowKey,
                                    const platform::PacketColumns& table, const std::vector<std::size_t>& tableKey) {
    std::vector<std::int64_t> at(rows.rows, -1);
    if (table.rows == 0) return at;
    std::unordered_map<std::string, std::int64_t> rowOf;
    rowOf.reserve(table.rows);
    std::string k;
    for (std::size_t r = 0; r < table.rows; ++r)
        if (joinKey(table, tableKey, r, k)) rowOf[k] = static_cast<std::int64_t>(r);
    std::string previous;
    std::int64_t previousRow = -1;
    for (std::size_t r = 0; r < rows.rows; ++r) {
        if (!joinKey(rows, rowKey, r, k)) continue;
        if (k != previous || previousRow < 0) {  // neighbouring invoices often share a code
            const auto found = rowOf.find(k);
            previousRow = found == rowOf.end() ? -1 : found->second;
            previous = k;
        }
        at[r] = previousRow;
    }
    return at;
}

// The header fields of one reference table for every invoice of the part: its rows of the
// part's codes read once.
void fillNames(Database& db, const PartLayout::Names& n, const platform::PacketColumns& invoices,
               platform::PacketColumns& out) {
    std::vector<std::string> codes;
    {
        std::unordered_map<std::string_view, char> seen;
        const platform::Column& c = invoices.cols[n.code];
        for (std::size_t r = 0; r < invoices.rows; ++r)
            if (!c.isNull(r) && seen.emplace(c.text(r), 0).second) codes.emplace_back(c.text(r));
    }
    platform::Packet table(n.defs);
    if (!codes.empty()) {
        const std::string alias(n.reference->alias);
        auto st = db.prepare("SELECT " + n.select + " FROM " + std::string(n.reference->table) + " " + alias + " WHERE " +
                             alias + "." + std::string(n.reference->key) + " IN " + std::string(db.textListSql()));
        st->bindText(1, db.textListValue(codes));
        table = rowsToPacket(*st, n.defs);
    }
    const std::vector<std::int64_t> at = matchRows(invoices, {n.code}, table.columns(), {0});
    for (std::size_t k = 0; k < n.fields.size(); ++k)
        appendCells(out.cols[n.fields[k]], table.columns().cols[k + 1], at);
}

// The state of each invoice's newest note, from the notes of the part's key range.
void fillNoteStates(Database& db, const PartLayout& l, const Key* after, const Key* upTo,
                    const platform::PacketColumns& invoices, platform::PacketColumns& out) {
    const FieldDefs defs{codeDef("CDFILIALINV"), codeDef("NRINVOICE"), headerDefs()[l.noteField]};
    auto st = db.prepare("SELECT N.CDFILIALINV, N.NRINVOICE, N." + std::string(kNoteField) +
                         " FROM NOTAFISCAL N WHERE 1 = 1" + rangeSql("N.CDFILIALINV", "N.NRINVOICE", after, upTo) +
                         " ORDER BY N.CDFILIALINV, N.NRINVOICE, N.NRNOTAFISCAL");
    int p = 1;
    bindRange(*st, p, after, upTo);
    const platform::Packet notes = rowsToPacket(*st, defs);
    const std::vector<std::int64_t> at = matchRows(invoices, {l.branch, l.number}, notes.columns(), {0, 1});
    appendCells(out.cols[l.noteField], notes.columns().cols[2], at);
}

platform::Packet readLongPart(Database& db, const ListQuery& q, const Key* after, const Key* upTo,
                              const CancelCheck& cancelled) {
    const PartLayout& l = partLayout();
    platform::Packet invoices = [&] {
        auto st = prepareInRange(db, "SELECT " + l.invoiceSelect + " FROM INVOICE I", q, after, upTo);
        return rowsToPacket(*st, l.invoiceDefs, cancelled);
    }();
    platform::PacketColumns& in = invoices.columns();
    platform::Packet part(headerDefs());
    platform::PacketColumns& out = part.columns();
    out.rows = in.rows;
    for (const PartLayout::Names& n : l.names) fillNames(db, n, in, out);
    fillNoteStates(db, l, after, upTo, in, out);
    for (std::size_t h = 0; h < out.cols.size(); ++h)
        if (l.fromInvoice[h] >= 0) out.cols[h] = std::move(in.cols[static_cast<std::size_t>(l.fromInvoice[h])]);
    return part;
}

}  // namespace

std::string getInvoiceRow(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    // This WHERE stands in for listCriteria; with no bounds given, readPart adds only the sort
    // order to it.
    const ListQuery q{" WHERE I.CDFILIAL = ? AND I.NRINVOICE = ?", {branchCode(cdFilial), invoiceNumber(nrInvoice)}};
    const platform::Packet row = readPart(db, q, nullptr, nullptr, {});
    stats.rowsOut = row.rowCount();
    return row.encode();
}

InvoiceList readInvoiceList(Database& db, ConnectionPool* pool, const InvoiceFilter& f, CallStats& stats,
                            const CancelCheck& cancelled) {
    const ListQuery q = listCriteria(db, f);
    const std::vector<Key> bounds = pool ? partBounds(db, q) : std::vector<Key>{};
    const std::size_t parts = bounds.size() + 1;
    std::vector<platform::Packet> results(parts);
    std::vector<std::exception_ptr> errors(parts);
    std::vector<char> pending(parts, 1);
    // A list of one part is joined by the store. PostgreSQL spends several times an
    // invoice row's cost on joining it, so the parts of a long list are filled in here;
    // SQLite's joins are lookups in process, cheaper than filling.
    const auto read = parts > 1 && db.engine() == "postgresql" ? readLongPart : readPart;
    const auto run = [&](Database& conn, std::size_t i) {
        try {
            results[i] =
                read(conn, q, i > 0 ? &bounds[i - 1] : nullptr, i < bounds.size() ? &bounds[i] : nullptr, cancelled);
        } catch (...) {
            errors[i] = std::current_exception();
        }
        pending[i] = 0;
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < parts; ++i)
        workers.emplace_back([&, i] {
            // A busy pool never makes a list wait: the part is then read on the call's connection.
            auto conn = [&]() -> std::optional<ConnectionPool::Lease> {
                try {
                    return pool->tryAcquire();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            }();
            if (conn) run(**conn, i);
        });
    run(db, 0);
    for (auto& w : workers) w.join();
    for (std::size_t i = 1; i < parts; ++i)
        if (pending[i]) run(db, i);
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    std::vector<platform::PacketColumns*> columns;
    stats.rowsOut = 0;
    for (platform::Packet& part : results) {
        columns.push_back(&part.columns());
        stats.rowsOut += part.rowCount();
    }
    InvoiceList list{std::move(results), nullptr};
    list.encoding = std::make_unique<platform::JoinedEncoding>(columns);
    return list;
}

std::string getInvoice(Database& db, ConnectionPool* pool, const InvoiceFilter& f, CallStats& stats,
                       const CancelCheck& cancelled) {
    return readInvoiceList(db, pool, f, stats, cancelled).encoding->bytes();
}

}  // namespace server
