// "Salvar XML da NF-e": the signed NF-e XML the server stored with the current invoice's
// note, written whole to the file the user picks.
#include "host/consiste.h"
#include "host/showavi.h"
#include "invoice/frm_invoice.h"
#include "platform/data/whole_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"

namespace {

// Only blanks at the two ends go: "  12 " has its first non-blank at 2 and its last at 3, so two
// characters are kept. All-blank text returns early, since substr from npos would throw.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Button and menu item share one handler, which tests the button's enabled state for both.
void TfrmInvoice::bindNoteXmlEvents() {
    btnSalvarXml->OnClick = [this] { btnSalvarXmlClick(btnSalvarXml); };
    mnuSalvarXml->OnClick = [this] { btnSalvarXmlClick(mnuSalvarXml); };
}

void TfrmInvoice::btnSalvarXmlClick(QObject*) {
    if (!btnSalvarXml->isEnabled()) return;  // no note yet, or changes pending
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string invoice = cdsInvoice.FieldByName("NRINVOICE").AsString();
    // Trimmed for the file name and the closing message; branch and invoice go to the server as
    // stored.
    const std::string note = trimmed(cdsInvoice.FieldByName("NRLANCTONF").AsString());
    std::string xml;
    // The XML is fetched before the dialog opens, so cancelling there drops it and writes nothing.
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        xml = host::Consiste::CheckResultServ(netInvoice.AppServer().GetXmlNF(branch, invoice), true, 0);
    });
    const std::string path = platform::dialogs().saveFileName(
        {"Salvar XML da NF-e", "NF-e " + trimmed(branch) + "-" + note + ".xml", "XML da NF-e (*.xml)"});
    if (path.empty()) return;
    // A failed write ends the command here, so the success message cannot follow the error.
    if (!platform::writeWholeFile(path, xml)) {
        platform::dialogs().error("Não foi possível gravar o XML da NF-e em \"" + path +
                                  "\". Verifique a pasta e as permissões e tente de novo.");
        return;
    }
    platform::dialogs().information("XML da NF-e da Nota Fiscal " + note + " gravado em \"" + path + "\".");
}
