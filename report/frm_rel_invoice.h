// TfrmRelInvoice: the report dialog "COT06001" that prints the invoice current on the
// invoice screen with report "FAS060".
#pragma once

#include "host/frm_dados_ger_rel.h"

class TfrmRelInvoice : public host::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelInvoice(QWidget* parent = nullptr);
    ~TfrmRelInvoice() override;  // clears frmRelInvoice when it points here

    // Fills "P_CDFILIAL" and "P_NRINVOICE", when the report asks for them, with the branch
    // and number of the invoice screen's current header row ("" when there is none).
    void rpddPadraoBeforeGetQueryParams(host::TReportParams& Params, bool& Cancel);
};
