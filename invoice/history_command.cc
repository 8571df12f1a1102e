// The history command of the form page: the stored invoice's history, read from the server,
// in a read-only table.
#include "invoice/frm_invoice.h"

#include "host/consiste.h"
#include "host/showavi.h"
#include "invoice/history_view.h"
#include "invoice/invoice_messages.h"
#include "platform/data/packet.h"
#include "platform/widgets/dialogs.h"

bool TfrmInvoice::HasStoredInvoiceCurrent() {
    // An invoice being typed or changed may not be stored yet, or not as shown.
    if (boEditando || !cdsInvoice.Active() || cdsInvoice.currentRow() < 0) return false;
    if (cdsInvoice.State() != platform::DataSetState::Browse) return false;
    return !host::Consiste::EmptyString(cdsInvoice.FieldByName("NRINVOICE").AsStringView());
}

void TfrmInvoice::sbtHistoricoClick(QObject* /*Sender*/) {
    if (!HasStoredInvoiceCurrent()) host::Consiste::MensErro(cot::moduleText("hist_sem_invoice"), true);
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string number = cdsInvoice.FieldByName("NRINVOICE").AsString();
    std::string payload;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        payload = host::Consiste::CheckResultServ(netInvoice.AppServer().GetHistorico(branch, number), true, 0);
    });
    const platform::TableRequest table = cot::historyTable(platform::Packet::decode(payload), branch + "/" + number);
    if (table.rows.empty()) {
        platform::dialogs().information(cot::moduleText("hist_vazio", {branch, number}));
        return;
    }
    platform::dialogs().showTable(table);
}
