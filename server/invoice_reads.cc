// Reading methods: the highest number, items, NF messages, index values.
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "proto/code_form.h"
#include "server/index_values.h"
#include "server/invoice_methods.h"
#include "server/packet_rows.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

#include <algorithm>
#include <map>

namespace server {

using platform::FieldDefs;
using platform::FieldType;
using platform::PacketBuilder;

namespace {

// Highest number among the branch's numbers read from the top (at most `limit` of them,
// 0 = all); `complete` tells whether the walk reached a number of the full width, which
// ends the search: any shorter digit text worth more sorts before it (its first
// significant digit meets a zero of the longer one).
std::string highestNumber(Database& db, const std::string& branch, int limit, bool& complete) {
    constexpr std::size_t kWidth = 10;
    std::string sql = "SELECT NRINVOICE FROM INVOICE WHERE CDFILIAL = ? ORDER BY NRINVOICE DESC";
    if (limit > 0) sql += " LIMIT " + std::to_string(limit);  // lets the engine walk the key index
    auto st = db.prepare(sql);
    st->bindText(1, branch);
    std::string best;
    std::size_t bestDigits = 0;  // significant digits of best
    complete = false;
    while (st->step()) {
        const std::string_view n = platform::trimmed(st->columnText(0));
        if (!rdm::isAllDigits(n)) continue;
        const std::size_t zeros = std::min(n.find_first_not_of('0'), n.size() - 1);
        const std::string_view digits = n.substr(zeros);
        if (best.empty() || digits.size() > bestDigits ||
            (digits.size() == bestDigits && digits > std::string_view(best).substr(best.size() - bestDigits))) {
            best = std::string(n);
            bestDigits = digits.size();
        }
        if (n.size() == kWidth) {
            complete = true;
            break;
        }
    }
    return best;
}

}  // namespace

std::string getMax(Database& db, std::string_view cdFilial, CallStats& stats) {
    // Numbers compare as numbers, not as texts. Stored numbers are in code form, so the
    // first few from the top nearly always decide; only a branch full of other texts is
    // walked whole.
    const std::string branch = branchCode(cdFilial);
    bool complete = false;
    std::string best = highestNumber(db, branch, 64, complete);
    if (!complete) best = highestNumber(db, branch, 0, complete);
    static const FieldDefs fields = invoice::maxFields();
    PacketBuilder b(fields);
    b.addRow();
    b.setText(0, best);
    stats.rowsOut = 1;
    return std::move(b).encode();
}

namespace {

// One invoice's rows of a child table, in sequence order (numeric for digit sequences).
struct ChildQuery {
    FieldDefs fields;
    std::string sql;
};

std::string childRows(Database& db, const ChildQuery& q, std::string_view cdFilial, std::string_view nrInvoice,
                      CallStats& stats) {
    auto st = db.prepare(q.sql);
    st->bindText(1, branchCode(cdFilial));
    st->bindText(2, invoiceNumber(nrInvoice));
    return rowsToBytes(*st, q.fields, stats);
}

const ChildQuery& itemQuery() {
    static const ChildQuery q = [] {
        const SourceMap sources{
            {"CDFILIAL", "T.CDFILIAL"},         {"NRINVOICE", "T.NRINVOICE"}, {"NRSEQITINVOI", "T.NRSEQITINVOI"},
            {"CDARVPROD", "T.CDARVPROD"},       {"CDPRODUTO", "T.CDPRODUTO"}, {"NMPRODUTO", "P.NMPRODUTO"},
            {"VRUNITEINVOI", "T.VRUNITEINVOI"}, {"SGINDICE", "X.SGINDICE"},   {"VRITEM", "T.VRITEM"},
        };
        FieldDefs fields = invoice::itemFields();
        std::string sql = "SELECT " + selectList(fields, sources) +
                          " FROM ITEMINVOICE T"
                          " LEFT JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO"
                          " LEFT JOIN INVOICE I ON I.CDFILIAL = T.CDFILIAL AND I.NRINVOICE = T.NRINVOICE"
                          " LEFT JOIN INDICE X ON X.CDINDICE = I.CDINDICE"
                          " WHERE T.CDFILIAL = ? AND T.NRINVOICE = ?"
                          " ORDER BY LENGTH(T.NRSEQITINVOI), T.NRSEQITINVOI";
        return ChildQuery{std::move(fields), std::move(sql)};
    }();
    return q;
}

const ChildQuery& messageQuery() {
    static const ChildQuery q = [] {
        const SourceMap sources{
            {"CDMENSAGEM", "CDMENSAGEM"},     {"DSDADOADIINV", "DSDADOADIINV"}, {"NRINVOICE", "NRINVOICE"},
            {"NRDADOADIINV", "NRDADOADIINV"}, {"CDFILIAL", "CDFILIAL"},
        };
        FieldDefs fields = invoice::messageFields();
        std::string sql = "SELECT " + selectList(fields, sources) +
                          " FROM DADOSADICINV WHERE CDFILIAL = ? AND NRINVOICE = ?"
                          " ORDER BY LENGTH(NRDADOADIINV), NRDADOADIINV";
        return ChildQuery{std::move(fields), std::move(sql)};
    }();
    return q;
}

}  // namespace

std::string getItens(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    return childRows(db, itemQuery(), cdFilial, nrInvoice, stats);
}

std::string getDadosAdi(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    return childRows(db, messageQuery(), cdFilial, nrInvoice, stats);
}

std::string getMovIndice(Database& db, std::string_view cdIndice, std::string_view /*cdTpIndice*/,
                         std::string_view /*idPerValor*/, std::string_view dtVenc, CallStats& stats) {
    // The value is kept per index and date; the index's type and flag do not narrow it.
    platform::Date date;
    if (!platform::tryParseDate(platform::trimmed(dtVenc), date))
        throw ServiceError("A data de vencimento " + platform::quotedStart(dtVenc) +
                           " não é uma data válida (dd/mm/aaaa).");
    const auto value = indexValueOn(db, rdm::codeForm(cdIndice, 4).value_or(std::string(cdIndice)), date);
    PacketBuilder b(invoice::movIndiceFields());
    if (value) {
        b.addRow();
        b.setValue(0, value->value);
    }
    stats.rowsOut = value ? 1 : 0;
    return std::move(b).build().encode();
}

}  // namespace server
