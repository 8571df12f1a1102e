/*
 * Feeds a report dialog from the row the invoice screen currently stands on. The constructor hooks
 * rpddPadrao's BeforeGetQueryParams, and the handler reads the screen each time it runs, so moving
 * to another invoice while the dialog is open changes what is reported.
 */
#include "report/frm_rel_invoice.h"

#include "invoice/cli_cot06000.h"
#include "invoice/frm_invoice.h"
#include "report/cli_cot06001.h"

namespace {

// The text of a field of the invoice screen's current header row; "" with no screen or no
// current row.
std::string currentInvoiceText(const char* field) {
    // Tested before the reference below is formed, since this dialog can exist without the invoice
    // screen.
    if (!boIdCriado || !frmInvoice) return {};
    platform::ClientDataSet& ds = frmInvoice->cdsInvoice;
    if (!ds.Active() || ds.currentRow() < 0) return {};
    return ds.FieldByName(field).AsString();
}

}  // namespace

TfrmRelInvoice::TfrmRelInvoice(QWidget* parent) : host::TfrmDadosGerRel(parent) {
    setObjectName("frmRelInvoice");
    setCaption("Relatório de Invoice");
    setScreenCode("COT06001");
    setReportCode("FAS060");
    rpddPadrao.BeforeGetQueryParams = [this](host::TReportParams& params, bool& cancel) {
        rpddPadraoBeforeGetQueryParams(params, cancel);
    };
}

TfrmRelInvoice::~TfrmRelInvoice() {
    // Another instance may be the registered one; its pointer must survive this destructor.
    if (frmRelInvoice == this) frmRelInvoice = nullptr;
}

void TfrmRelInvoice::rpddPadraoBeforeGetQueryParams(host::TReportParams& Params, bool& /*Cancel*/) {
    if (host::ExistParam(Params, "P_CDFILIAL"))
        Params.ParamByName("P_CDFILIAL").SetAsString(currentInvoiceText("CDFILIAL"));
    if (host::ExistParam(Params, "P_NRINVOICE"))
        Params.ParamByName("P_NRINVOICE").SetAsString(currentInvoiceText("NRINVOICE"));
}
