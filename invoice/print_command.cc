// The print command: the report dialog for the invoice on screen, refused when the report
// would print something else than what the user sees.
#include "invoice/frm_invoice.h"

#include "host/consiste.h"
#include "report/cli_cot06001.h"

void TfrmInvoice::sbtImprimirClick(QObject* /*Sender*/) {
    // The report reads the stored invoice: unsent changes would not be on the paper, and a
    // new invoice has no number to look it up by.
    if (boEditando || HasPendingChanges())
        host::Consiste::MensErro("Há alterações não gravadas na invoice. Confirme ou cancele antes de imprimir.", true);
    if (!cdsInvoice.Active() || cdsInvoice.currentRow() < 0)
        host::Consiste::MensErro("Não há invoice para imprimir.", true);
    if (host::Consiste::EmptyString(cdsInvoice.FieldByName("NRINVOICE").AsString()))
        host::Consiste::MensErro("A invoice ainda não foi numerada. Confirme-a antes de imprimir.", true);
    CriaRelInvoice();
}
