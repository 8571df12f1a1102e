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

#include <exception>
#include <thread>

namespace server {

using platform::FieldDefs;

namespace {

constexpr std::size_t kRowsPerPart = 12500;  // below two parts' worth, one query reads it all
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

constexpr std::string_view kHeaderFrom =
    " FROM INVOICE I"
    " LEFT JOIN FILIAL F ON F.CDFILIAL = I.CDFILIAL"
    " LEFT JOIN EMPRESA E ON E.CDEMPRESA = I.CDEMPRESA"
    " LEFT JOIN CLIENTE C ON C.CDCLIENTE = I.CDCLIENTE"
    " LEFT JOIN INDICE X ON X.CDINDICE = I.CDINDICE"
    " LEFT JOIN TIPOBAIXAREC T ON T.CDTPBAIXAREC = I.CDTPBAIXAREC";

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
    ListQuery q{" WHERE 1 = 1", {}};
    if (!f.idGerNF.empty()) {
        q.where += " AND I.IDGERNFINVOI = ?";
        q.params.push_back(f.idGerNF);
    }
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

// Keys that cut the list into parts of about equal size (each the last key of its part);
// empty when the list is short.
std::vector<Key> partBounds(Database& db, const ListQuery& q) {
    auto st = db.prepare("SELECT I.CDFILIAL, I.NRINVOICE FROM INVOICE I" + q.where + " ORDER BY I.CDFILIAL, I.NRINVOICE");
    for (std::size_t i = 0; i < q.params.size(); ++i) st->bindText(static_cast<int>(i + 1), q.params[i]);
    constexpr std::size_t kStride = 1000;  // a candidate bound every kStride rows
    std::vector<Key> candidates;
    std::size_t rows = 0;
    while (st->step())
        if (++rows % kStride == 0) candidates.emplace_back(st->columnText(0), st->columnText(1));
    const std::size_t parts = std::min(kMaxParts, rows / kRowsPerPart);
    std::vector<Key> bounds;
    for (std::size_t i = 1; i < parts; ++i) bounds.push_back(candidates[rows * i / parts / kStride - 1]);
    return bounds;
}

platform::Packet readPart(Database& db, const ListQuery& q, const Key* after, const Key* upTo,
                          const CancelCheck& cancelled) {
    std::string sql = "SELECT " + selectList(headerDefs(), headerSources()) + std::string(kHeaderFrom) + q.where;
    if (after) sql += " AND (I.CDFILIAL, I.NRINVOICE) > (?, ?)";
    if (upTo) sql += " AND (I.CDFILIAL, I.NRINVOICE) <= (?, ?)";
    sql += " ORDER BY I.CDFILIAL, I.NRINVOICE";
    auto st = db.prepare(sql);
    int p = 1;
    for (const std::string& v : q.params) st->bindText(p++, v);
    for (const Key* k : {after, upTo})
        if (k) {
            st->bindText(p++, k->first);
            st->bindText(p++, k->second);
        }
    return rowsToPacket(*st, headerDefs(), cancelled);
}

}  // namespace

std::string getInvoiceRow(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const ListQuery q{" WHERE I.CDFILIAL = ? AND I.NRINVOICE = ?", {branchCode(cdFilial), invoiceNumber(nrInvoice)}};
    const platform::Packet row = readPart(db, q, nullptr, nullptr, {});
    stats.rowsOut = row.rowCount();
    return row.encode();
}

std::string getInvoice(Database& db, ConnectionPool* pool, const InvoiceFilter& f, CallStats& stats,
                       const CancelCheck& cancelled) {
    const ListQuery q = listCriteria(db, f);
    const std::vector<Key> bounds = pool ? partBounds(db, q) : std::vector<Key>{};
    const std::size_t parts = bounds.size() + 1;
    std::vector<platform::Packet> results(parts);
    std::vector<std::exception_ptr> errors(parts);
    std::vector<char> pending(parts, 1);
    const auto run = [&](Database& conn, std::size_t i) {
        try {
            results[i] =
                readPart(conn, q, i > 0 ? &bounds[i - 1] : nullptr, i < bounds.size() ? &bounds[i] : nullptr, cancelled);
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
    std::vector<const platform::PacketColumns*> columns;
    stats.rowsOut = 0;
    for (const platform::Packet& part : results) {
        columns.push_back(&part.columns());
        stats.rowsOut += part.rowCount();
    }
    return platform::encodeJoined(columns);
}

}  // namespace server
