// Reading methods: the invoice list, the highest number, items, NF messages, index values.
#include "db/fields/invoice_fields.h"
#include "platform/data/client_dataset.h"
#include "platform/data/packet.h"
#include "proto/pick_list.h"
#include "server/code_form.h"
#include "server/invoice_methods.h"
#include "server/service_error.h"
#include "server/storage/sql_date.h"

#include <algorithm>
#include <map>

namespace server {

using platform::FieldDefs;
using platform::FieldType;
using platform::PacketBuilder;

namespace {

// Source of every header field: INVOICE I with its branch F, company E, client C,
// index X and settlement type T. Names and addresses come from the reference tables.
const std::map<std::string, std::string, std::less<>>& headerSources() {
    static const std::map<std::string, std::string, std::less<>> m{
        {"CDFILIAL", "I.CDFILIAL"},          {"IDTPIJURCLIE", "C.IDTPIJURCLIE"},
        {"NMFILIAL", "F.NMFILIAL"},          {"CDCLIENTE", "I.CDCLIENTE"},
        {"CDPAISCLIE", "C.CDPAISCLIE"},      {"SGESTADOCLIE", "C.SGESTADOCLIE"},
        {"CDMUNICIPIOCLIE", "C.CDMUNICIPIOCLIE"}, {"CDEMPRESA", "I.CDEMPRESA"},
        {"NMEMPRESA", "E.NMEMPRESA"},        {"CDINDICE", "I.CDINDICE"},
        {"NMINDICE", "X.NMINDICE"},          {"SGINDICE", "X.SGINDICE"},
        {"DSLOCAEMBARQ", "I.DSLOCAEMBARQ"},  {"CDTPBAIXAREC", "I.CDTPBAIXAREC"},
        {"NMTPBAIXAREC", "T.NMTPBAIXAREC"},  {"CDTPINDICE", "I.CDTPINDICE"},
        {"CDFILIALNF", "I.CDFILIALNF"},      {"IDGERNFINVOI", "I.IDGERNFINVOI"},
        {"DSENDEEMPR", "E.DSENDEEMPR"},      {"CDPAISEMPR", "E.CDPAISEMPR"},
        {"SGESTADOEMPR", "E.SGESTADOEMPR"},  {"CDMUNICIPIOEMPR", "E.CDMUNICIPIOEMPR"},
        {"NRCEPEMPR", "E.NRCEPEMPR"},        {"NRINSJUREMPR", "E.NRINSJUREMPR"},
        {"NMRAZSOCCLIE", "C.NMRAZSOCCLIE"},  {"DSENDECLIE", "C.DSENDECLIE"},
        {"DSCOMPENDCLI", "C.DSCOMPENDCLI"},  {"NMBAIRCLIE", "C.NMBAIRCLIE"},
        {"NRCEPCLIE", "C.NRCEPCLIE"},        {"VRTOTAL", "I.VRTOTAL"},
        {"NRLANCTONF", "I.NRLANCTONF"},      {"NRINVOICE", "I.NRINVOICE"},
        {"DTRECINVOICE", "I.DTRECINVOICE"},  {"DTVENINVOICE", "I.DTVENINVOICE"},
        {"DTINVOICE", "I.DTINVOICE"},        {"NMFANTCLIE", "C.NMFANTCLIE"},
        {"NRINSJURCLIE", "C.NRINSJURCLIE"},  {"VRPEACRINVOI", "I.VRPEACRINVOI"},
        {"VRSUBTOTAL", "I.VRSUBTOTAL"},      {"NMMUNICIPIOCLIE", "C.NMMUNICIPIOCLIE"},
        {"NMESTADOCLIE", "C.NMESTADOCLIE"},  {"NMPAISCLIE", "C.NMPAISCLIE"},
        {"NMMUNICIPIOEMPR", "E.NMMUNICIPIOEMPR"}, {"NMESTADOEMPR", "E.NMESTADOEMPR"},
        {"NMPAISEMPR", "E.NMPAISEMPR"},      {"IDPERVALOR", "X.IDPERVALOR"},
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

std::string selectList(const FieldDefs& fields, const std::map<std::string, std::string, std::less<>>& sources) {
    std::string sql;
    for (const auto& f : fields) {
        if (!sql.empty()) sql += ", ";
        auto it = sources.find(f.name);
        sql += it == sources.end() ? "NULL" : it->second;
    }
    return sql;
}

// Copies the current row of `st` into a new packet row, column i into field i.
void addRow(PacketBuilder& b, const Statement& st, const FieldDefs& fields) {
    b.addRow();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const int col = static_cast<int>(c);
        if (st.columnIsNull(col)) continue;
        switch (fields[c].type) {
        case FieldType::Text:
            b.setText(c, st.columnText(col));
            break;
        case FieldType::Float:
            b.setFloat(c, st.columnDouble(col));
            break;
        case FieldType::Integer:
            b.setInteger(c, st.columnInt64(col));
            break;
        case FieldType::Date: {
            platform::Date d;
            if (fromSqlDate(st.columnText(col), d)) b.setDate(c, d);
            break;
        }
        }
    }
}

std::string rowsToPacket(Statement& st, const FieldDefs& fields, CallStats& stats,
                         const CancelCheck& cancelled = {}) {
    PacketBuilder b(fields);
    std::size_t n = 0;
    while (st.step()) {
        addRow(b, st, fields);
        if (cancelled && (++n & 0xfff) == 0 && cancelled())
            throw ServiceError("A consulta foi cancelada pelo cliente.");
    }
    stats.rowsOut = b.rowCount();
    return std::move(b).encode();
}

std::vector<std::string> decodeList(std::string_view text, std::string_view what) {
    try {
        return rdm::decodePickList(text);
    } catch (const rdm::PickListError&) {
        throw ServiceError("A lista de " + std::string(what) + " do filtro está mal formada.");
    }
}

// Adds "AND column IN (?, ?, ...)" for a picked list, one parameter per code.
void addListCriterion(std::string& sql, std::vector<std::string>& params, std::string_view column,
                      const std::vector<std::string>& codes) {
    constexpr std::size_t kMaxCodes = 10000;
    if (codes.size() > kMaxCodes)
        throw ServiceError("O filtro aceita no máximo " + std::to_string(kMaxCodes) + " códigos por lista.");
    sql += " AND ";
    sql += column;
    sql += " IN (";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        sql += i ? ", ?" : "?";
        params.push_back(codes[i]);
    }
    sql += ")";
}

// A branch code from a client, in its stored form; one that cannot be a branch matches nothing.
std::string branchCode(std::string_view code) { return codeForm(code, 4).value_or(std::string(code)); }
std::string invoiceNumber(std::string_view code) { return codeForm(code, 10).value_or(std::string(code)); }

}  // namespace

std::string getInvoice(Database& db, const InvoiceFilter& f, CallStats& stats, const CancelCheck& cancelled) {
    const FieldDefs& fields = invoice::headerFields();
    std::string sql = "SELECT " + selectList(fields, headerSources()) + std::string(kHeaderFrom) + " WHERE 1 = 1";
    std::vector<std::string> params;
    if (!f.idGerNF.empty()) {
        sql += " AND I.IDGERNFINVOI = ?";
        params.push_back(f.idGerNF);
    }
    if (f.idTCliente != "T" && !f.listaClie.empty())
        addListCriterion(sql, params, "I.CDCLIENTE", decodeList(f.listaClie, "clientes"));
    if (f.idTFilial != "T" && !f.listaFil.empty()) {
        auto codes = decodeList(f.listaFil, "filiais");
        for (auto& c : codes) c = branchCode(c);
        addListCriterion(sql, params, "I.CDFILIAL", codes);
    }
    if (f.dtVencIni) {
        sql += " AND I.DTVENINVOICE >= ?";
        params.push_back(toSqlDate(*f.dtVencIni));
    }
    if (f.dtVencFim) {
        sql += " AND I.DTVENINVOICE <= ?";
        params.push_back(toSqlDate(*f.dtVencFim));
    }
    sql += " ORDER BY I.CDFILIAL, I.NRINVOICE";
    auto st = db.prepare(sql);
    for (std::size_t i = 0; i < params.size(); ++i) st->bindText(static_cast<int>(i + 1), params[i]);
    return rowsToPacket(*st, fields, stats, cancelled);
}

std::string getMax(Database& db, std::string_view cdFilial, CallStats& stats) {
    // Numbers compare as numbers. Stored numbers are in code form (10 digits), so walking
    // the branch's numbers from the top, the first one of 10 digits ends the search: any
    // shorter digit text worth more sorts before it (its first significant digit meets a
    // zero of the longer one). Texts that are not numbers are passed over.
    constexpr std::size_t kWidth = 10;
    auto st = db.prepare("SELECT NRINVOICE FROM INVOICE WHERE CDFILIAL = ? ORDER BY NRINVOICE DESC");
    st->bindText(1, branchCode(cdFilial));
    std::string best;
    std::size_t bestDigits = 0;  // significant digits of best
    while (st->step()) {
        const std::string_view n = trimBlanks(st->columnText(0));
        if (!isAllDigits(n)) continue;
        const std::size_t zeros = std::min(n.find_first_not_of('0'), n.size() - 1);
        const std::string_view digits = n.substr(zeros);
        if (best.empty() || digits.size() > bestDigits ||
            (digits.size() == bestDigits && digits > std::string_view(best).substr(best.size() - bestDigits))) {
            best = std::string(n);
            bestDigits = digits.size();
        }
        if (n.size() == kWidth) break;
    }
    PacketBuilder b(invoice::maxFields());
    b.addRow();
    b.setText(0, best);
    stats.rowsOut = 1;
    return std::move(b).encode();
}

std::string getItens(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    static const std::map<std::string, std::string, std::less<>> sources{
        {"CDFILIAL", "T.CDFILIAL"},         {"NRINVOICE", "T.NRINVOICE"},   {"NRSEQITINVOI", "T.NRSEQITINVOI"},
        {"CDARVPROD", "T.CDARVPROD"},       {"CDPRODUTO", "T.CDPRODUTO"},   {"NMPRODUTO", "P.NMPRODUTO"},
        {"VRUNITEINVOI", "T.VRUNITEINVOI"}, {"SGINDICE", "X.SGINDICE"},     {"VRITEM", "T.VRITEM"},
    };
    const FieldDefs& fields = invoice::itemFields();
    auto st = db.prepare("SELECT " + selectList(fields, sources) +
                         " FROM ITEMINVOICE T"
                         " LEFT JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO"
                         " LEFT JOIN INVOICE I ON I.CDFILIAL = T.CDFILIAL AND I.NRINVOICE = T.NRINVOICE"
                         " LEFT JOIN INDICE X ON X.CDINDICE = I.CDINDICE"
                         " WHERE T.CDFILIAL = ? AND T.NRINVOICE = ?"
                         " ORDER BY LENGTH(T.NRSEQITINVOI), T.NRSEQITINVOI");
    st->bindText(1, branchCode(cdFilial));
    st->bindText(2, invoiceNumber(nrInvoice));
    return rowsToPacket(*st, fields, stats);
}

std::string getDadosAdi(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    static const std::map<std::string, std::string, std::less<>> sources{
        {"CDMENSAGEM", "CDMENSAGEM"}, {"DSDADOADIINV", "DSDADOADIINV"}, {"NRINVOICE", "NRINVOICE"},
        {"NRDADOADIINV", "NRDADOADIINV"}, {"CDFILIAL", "CDFILIAL"},
    };
    const FieldDefs& fields = invoice::messageFields();
    auto st = db.prepare("SELECT " + selectList(fields, sources) +
                         " FROM DADOSADICINV WHERE CDFILIAL = ? AND NRINVOICE = ?"
                         " ORDER BY LENGTH(NRDADOADIINV), NRDADOADIINV");
    st->bindText(1, branchCode(cdFilial));
    st->bindText(2, invoiceNumber(nrInvoice));
    return rowsToPacket(*st, fields, stats);
}

std::string getMovIndice(Database& db, std::string_view cdIndice, std::string_view /*cdTpIndice*/,
                         std::string_view /*idPerValor*/, std::string_view dtVenc, CallStats& stats) {
    // The value is kept per index and date; the index's type and flag do not narrow it.
    platform::Date date;
    if (!platform::tryParseDate(trimBlanks(dtVenc), date))
        throw ServiceError("A data de vencimento \"" + std::string(dtVenc) +
                           "\" não é uma data válida (dd/mm/aaaa).");
    auto st = db.prepare("SELECT VRMOVINDICE FROM MOVINDICE WHERE CDINDICE = ? AND DTMOVINDICE = ?");
    st->bindText(1, codeForm(cdIndice, 4).value_or(std::string(cdIndice)));
    st->bindText(2, toSqlDate(date));
    return rowsToPacket(*st, invoice::movIndiceFields(), stats);
}

}  // namespace server
