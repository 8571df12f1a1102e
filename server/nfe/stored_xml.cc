// GetXmlNF: the NF-e XML stored with the note of an invoice.
#include "proto/code_form.h"
#include "platform/data/text_format.h"
#include "server/invoice_methods.h"
#include "server/packet_rows.h"
#include "server/service_error.h"

namespace server {

std::string getXmlNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const std::string branch = branchCode(cdFilial), number = invoiceNumber(nrInvoice);
    auto st = db.prepare(
        "SELECT NRNOTAFISCAL, DSXMLNFE FROM NOTAFISCAL WHERE CDFILIALINV = ? AND NRINVOICE = ?"
        " AND DTLIBERACAONF IS NULL");
    st->bindText(1, branch);
    st->bindText(2, number);
    const std::string invoice = "Invoice " + branch + "/" + number;
    if (!st->step()) throw ServiceError("A " + invoice + " não tem Nota Fiscal.");
    if (st->columnIsNull(1) || st->columnText(1).empty())
        throw ServiceError("A Nota Fiscal " + std::string(platform::trimmed(st->columnText(0))) + " da " + invoice +
                           " foi gerada sem XML da NF-e (antes de o sistema guardá-lo).");
    std::string xml(st->columnText(1));
    stats.rowsOut = 1;
    return xml;
}

}  // namespace server
