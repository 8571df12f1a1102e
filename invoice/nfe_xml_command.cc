// The current invoice's note as the server stored it: "Salvar XML da NF-e" writes its XML
// whole to the file the user picks; "Imprimir DANFE" opens the DANFE dialog on it.
#include "host/consiste.h"
#include "host/danfe.h"
#include "host/showavi.h"
#include "invoice/frm_invoice.h"
#include "invoice/invoice_messages.h"
#include "platform/data/text_format.h"
#include "platform/data/whole_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "report/frm_rel_danfe.h"

namespace {


}  // namespace

void TfrmInvoice::bindNoteXmlEvents() {
    btnSalvarXml->OnClick = [this] { btnSalvarXmlClick(btnSalvarXml); };
    mnuSalvarXml->OnClick = [this] { btnSalvarXmlClick(mnuSalvarXml); };
    btnImprimirDanfe->OnClick = [this] { btnImprimirDanfeClick(btnImprimirDanfe); };
    mnuImprimirDanfe->OnClick = [this] { btnImprimirDanfeClick(mnuImprimirDanfe); };
}

TfrmInvoice::NoteXml TfrmInvoice::currentNoteXml() {
    NoteXml out;
    const std::string invoice = cdsInvoice.FieldByName("NRINVOICE").AsString();
    out.branch = platform::trimmed(cdsInvoice.FieldByName("CDFILIAL").AsString());
    out.note = platform::trimmed(cdsInvoice.FieldByName("NRLANCTONF").AsString());
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        out.xml = host::Consiste::CheckResultServ(
            netInvoice.AppServer().GetXmlNF(cdsInvoice.FieldByName("CDFILIAL").AsString(), invoice), true, 0);
    });
    return out;
}

void TfrmInvoice::btnImprimirDanfeClick(QObject*) {
    if (!btnImprimirDanfe->isEnabled()) return;  // no note yet, or changes pending
    NoteXml n = currentNoteXml();
    std::string state;  // a cancelled note says so on every sheet
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        state = host::noteStateOf(host::Consiste::CheckResultServ(
            netInvoice.AppServer().GetEstadoNF(cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                               cdsInvoice.FieldByName("NRINVOICE").AsString()),
            true, 0));
    });
    CriaRelDanfe(std::move(n.xml), std::move(state), "DANFE-" + n.branch + "-" + n.note);
}

void TfrmInvoice::btnSalvarXmlClick(QObject*) {
    if (!btnSalvarXml->isEnabled()) return;  // no note yet, or changes pending
    const NoteXml n = currentNoteXml();
    const std::string& xml = n.xml;
    const std::string& note = n.note;
    const std::string path = platform::dialogs().saveFileName(
        {"Salvar XML da NF-e", "NF-e " + n.branch + "-" + note + ".xml", "XML da NF-e (*.xml)"});
    if (path.empty()) return;
    if (!platform::writeWholeFile(path, xml)) {
        platform::dialogs().error(cot::moduleText("xml_nao_gravado", {path}));
        return;
    }
    platform::dialogs().information(cot::moduleText("xml_gravado", {note, path}));
}
