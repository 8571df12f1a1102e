// The export command: the invoice list as the list page shows it (order, texts), saved as
// CSV or .xlsx.
#include "invoice/frm_invoice.h"

#include "host/list_export.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"

#include <cstdio>

void TfrmInvoice::sbtExportarClick(QObject* /*Sender*/) {
    if (!OnListPage()) return;
    int year = 0, month = 0, day = 0;
    platform::splitDate(platform::today(), year, month, day);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    host::ExportarLista(*dbgPadrao, std::string("invoices-") + date + ".csv", "Invoices");
}
