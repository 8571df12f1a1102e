#include "invoice/display_text.h"

#include "host/consiste.h"
#include "host/velmora.h"
#include "invoice/frm_invoice.h"
#include "platform/widgets/mask.h"

namespace cot {

std::string inscriptionText(const platform::Field& inscription) {
    const platform::Field& personType = inscription.DataSet().FieldByName("IDTPIJURCLIE");
    return platform::FormatMaskText(host::Consiste::PictPess(personType.AsString()),
                                    inscription.AsString());
}

std::string productCodeText(const platform::Field& productCode) {
    return platform::FormatMaskText(host::Velmora::DBPict(0), productCode.AsString());
}

}  // namespace cot

// The screen's display handlers: each formats the value of its own row, for display and
// for editing alike.
std::string TfrmInvoice::cdsInvoiceNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}

std::string TfrmInvoice::adqClientesNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}

std::string TfrmInvoice::adqClientesAuxNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}

std::string TfrmInvoice::cdsItensCDPRODUTOGetText(const platform::Field& Sender, bool) {
    return cot::productCodeText(Sender);
}

std::string TfrmInvoice::adqProdutosCDPRODUTOGetText(const platform::Field& Sender, bool) {
    return cot::productCodeText(Sender);
}

std::string TfrmInvoice::adqProdutosAuxCDPRODUTOGetText(const platform::Field& Sender, bool) {
    return cot::productCodeText(Sender);
}
