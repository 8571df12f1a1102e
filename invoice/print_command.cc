// The print command: the report dialog for the invoice on screen, refused when the report
// would print something else than what the user sees.
#include "invoice/frm_invoice.h"

#include "host/consiste.h"
#include "invoice/invoice_messages.h"
#include "report/cli_cot06001.h"

void TfrmInvoice::sbtImprimirClick(QObject* /*Sender*/) {
    // The report reads the stored invoice: unsent changes would not be on the paper, and a
    // new invoice has no number to look it up by.
    if (boEditando || HasPendingChanges()) host::Consiste::MensErro(cot::moduleText("imp_pendente"), true);
    if (!cdsInvoice.Active() || cdsInvoice.currentRow() < 0)
        host::Consiste::MensErro(cot::moduleText("imp_sem_invoice"), true);
    if (host::Consiste::EmptyString(cdsInvoice.FieldByName("NRINVOICE").AsString()))
        host::Consiste::MensErro(cot::moduleText("imp_sem_numero"), true);
    CriaRelInvoice();
}
