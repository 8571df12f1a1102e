#include "invoice/history_view.h"

#include "invoice/record_lifecycle.h"
#include "platform/data/text_format.h"

#include <QDateTime>

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

namespace cot {
namespace {

using Labels = std::map<std::string, std::string, std::less<>>;

// Field labels of the stored columns, by table.
const std::map<std::string, Labels, std::less<>>& fieldLabels() {
    static const std::map<std::string, Labels, std::less<>> labels{
        {"INVOICE",
         {{"CDCLIENTE", "Cliente"},
          {"CDEMPRESA", "Empresa"},
          {"CDINDICE", "Índice"},
          {"DSLOCAEMBARQ", "Embarque"},
          {"CDTPBAIXAREC", "Baixa"},
          {"CDTPINDICE", "Tipo do índice"},
          {"CDFILIALNF", "Filial da Nota Fiscal"},
          {"IDGERNFINVOI", "Nota Fiscal gerada"},
          {"NRLANCTONF", "Nº Nota Fiscal"},
          {"DTRECINVOICE", "Data Recebimento"},
          {"DTVENINVOICE", "Data Vencimento"},
          {"DTINVOICE", "Data Emissão"},
          {"VRPEACRINVOI", "% de Imposto"},
          {"VRSUBTOTAL", "Subtotal"},
          {"VRTOTAL", "Total"}}},
        {"ITEMINVOICE",
         {{"CDARVPROD", "Árvore do produto"},
          {"CDPRODUTO", "Produto"},
          {"VRUNITEINVOI", "Vr. s/ Imposto"},
          {"VRITEM", "Vr. c/ Imposto"}}},
        {"DADOSADICINV", {{"CDMENSAGEM", "Código"}, {"DSDADOADIINV", "Descrição"}}},
        {"NOTAFISCAL",
         {{"CDCLIENTE", "Cliente"},
          {"CDINDICE", "Índice"},
          {"VRINDICE", "Valor do índice"},
          {"CDFILIALPROC", "Filial de processamento"},
          {"DTEMISSAONF", "Data de emissão"},
          {"VRTOTALNF", "Total da nota"}}},
        {"ITEMNOTAFISCAL",
         {{"CDPRODUTO", "Produto"},
          {"CDARVPROD", "Árvore do produto"},
          {"VRUNITARIO", "Valor unitário"},
          {"VRITEM", "Valor do item"}}},
        {"MENSAGEMNF", {{"CDMENSAGEM", "Código"}, {"DSMENSAGEM", "Mensagem"}}},
        {"NUMERONF", {{"NRULTIMANF", "Último número"}}},
    };
    return labels;
}

std::string fieldLabel(std::string_view table, std::string_view field) {
    const auto t = fieldLabels().find(table);
    if (t != fieldLabels().end()) {
        const auto f = t->second.find(field);
        if (f != t->second.end()) return f->second;
    }
    return std::string(field);  // a column this screen does not know: its own name
}

// "Invoice", "Item 3", "Mensagem 1", "Nota Fiscal 0000000007 (série 1)", ...
std::string recordName(std::string_view table, const std::string& key) {
    const auto slash = key.find('/');
    const std::string series = key.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : key.substr(slash + 1);
    const auto slash2 = rest.find('/');
    const std::string number = rest.substr(0, slash2);
    const std::string seq = slash2 == std::string::npos ? std::string() : rest.substr(slash2 + 1);
    if (table == "INVOICE") return "Invoice";
    if (table == "ITEMINVOICE") return "Item " + key;
    if (table == "DADOSADICINV") return "Mensagem " + key;
    if (table == "NOTAFISCAL") return "Nota Fiscal " + number + " (série " + series + ")";
    if (table == "ITEMNOTAFISCAL") return "Item " + seq + " da Nota Fiscal " + number;
    if (table == "MENSAGEMNF") return "Mensagem " + seq + " da Nota Fiscal " + number;
    if (table == "NUMERONF") return "Numeração de Notas Fiscais (série " + key + ")";
    return std::string(table) + (key.empty() ? "" : " " + key);
}

std::string operationName(std::string_view op) {
    if (op == "I") return "Inclusão";
    if (op == "A") return "Alteração";
    if (op == "E") return "Exclusão";
    return std::string(op);
}

// Amounts of money, shown as the item grid shows values: grouped, two decimals.
bool isAmount(std::string_view field) {
    static const std::set<std::string, std::less<>> amounts{"VRUNITEINVOI", "VRITEM",    "VRSUBTOTAL",
                                                            "VRTOTAL",      "VRTOTALNF", "VRUNITARIO"};
    return amounts.count(field) > 0;
}

// A stored value as the screen shows values: dates dd/MM/yyyy, amounts grouped with two
// decimals, other numbers (a tax, an index value) with a decimal comma; none is empty.
std::string shownValue(std::string_view field, std::string_view type, std::string_view stored) {
    if (stored.empty()) return {};
    std::string text(stored);
    if (type == "D" && text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const int y = std::atoi(text.substr(0, 4).c_str()), m = std::atoi(text.substr(5, 2).c_str()),
                  d = std::atoi(text.substr(8, 2).c_str());
        return platform::formatDate(platform::makeDate(y, m, d));
    }
    if (type == "N") {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() + text.size())
            return isAmount(field) ? platform::formatFloat(kAmountFormat, v) : platform::shortestDecimal(v);
    }
    return text;
}

std::string localTime(std::string_view utc, const QTimeZone& zone) {
    QDateTime t = QDateTime::fromString(QString::fromUtf8(utc.data(), static_cast<int>(utc.size())), Qt::ISODateWithMs);
    if (!t.isValid()) return std::string(utc);
    return t.toTimeZone(zone).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")).toStdString();
}

std::string who(std::string_view user, std::string_view host) {
    if (user.empty() && host.empty()) return "(não informado)";
    if (host.empty()) return std::string(user);
    return (user.empty() ? std::string("?") : std::string(user)) + "@" + std::string(host);
}

}  // namespace

platform::TableRequest historyTable(const platform::Packet& h, const std::string& invoice, const QTimeZone& zone) {
    platform::TableRequest out;
    out.title = "Histórico da Invoice " + invoice;
    out.columns = {"Data/hora", "Usuário", "Operação", "Registro", "Campo", "De", "Para"};
    auto col = [&](const char* name) { return h.fieldIndex(name); };
    const int when = col("DTHRAUDITORIA"), user = col("NMUSUARIO"), host = col("NMESTACAO"),
              subject = col("DSCERTIFICADO"), table = col("NMTABELA"), key = col("DSCHAVE"), op = col("IDOPERACAO"),
              field = col("NMCAMPO"), type = col("IDTIPOCAMPO"), before = col("DSVALORANTES"),
              after = col("DSVALORDEPOIS");
    auto text = [&](int c, std::size_t r) { return c < 0 ? std::string_view() : h.text(static_cast<std::size_t>(c), r); };
    for (std::size_t r = 0; r < h.rowCount(); ++r) {
        std::string person = who(text(user, r), text(host, r));
        if (!text(subject, r).empty()) person += " (certificado " + std::string(text(subject, r)) + ")";
        const std::string_view tableName = text(table, r);
        out.rows.push_back({localTime(text(when, r), zone), person, operationName(text(op, r)),
                            recordName(tableName, std::string(text(key, r))),
                            text(field, r).empty() ? std::string() : fieldLabel(tableName, text(field, r)),
                            shownValue(text(field, r), text(type, r), text(before, r)),
                            shownValue(text(field, r), text(type, r), text(after, r))});
    }
    return out;
}

}  // namespace cot
