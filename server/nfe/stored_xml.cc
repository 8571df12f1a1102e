// GetXmlNF: the NF-e XML stored with the last note of an invoice.
#include "proto/code_form.h"
#include "platform/data/text_format.h"
#include "server/invoice_methods.h"
#include "server/packet_rows.h"
#include "server/service_error.h"

namespace server {

// Finds the invoice's note first, then reads the XML by that note's own key of branch, series and
// number. An invoice without a note and a note without XML are refused with different texts;
// rowsOut is set only on success.
std::string getXmlNF(Database& db, std::string_view cdFilial, std::string_view nrInvoice, CallStats& stats) {
    const std::string invoice = "Invoice " + branchCode(cdFilial) + "/" + invoiceNumber(nrInvoice);
    const std::optional<InvoiceNote> n = findNoteOfInvoice(db, cdFilial, nrInvoice, NoteScope::LastHad);
    if (!n) throw ServiceError("A " + invoice + " não tem Nota Fiscal.");
    auto st = db.prepare("SELECT DSXMLNFE FROM NOTAFISCAL WHERE CDFILIAL = ? AND CDSERIE = ? AND NRNOTAFISCAL = ?");
    st->bindText(1, n->branch);
    st->bindText(2, n->series);
    st->bindText(3, n->number);
    std::string xml;
    // A missing row and a null column both leave xml empty, so one check below covers them.
    if (st->step() && !st->columnIsNull(0)) xml = st->columnText(0);
    // Steps the statement to its end before it is dropped.
    while (st->step()) {
    }
    if (xml.empty())
        throw ServiceError("A Nota Fiscal " + std::string(platform::trimmed(n->number)) + " da " + invoice +
                           " foi gerada sem XML da NF-e (antes de o sistema guardá-lo).");
    stats.rowsOut = 1;
    return xml;
}

}  // namespace server
