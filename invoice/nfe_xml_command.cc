// The current invoice's note as the server stored it (or the cancelled one it was released
// from): "Salvar XML da NF-e" writes its XML whole to the file the user picks, and each
// event's procEventoNFe beside it; "Imprimir DANFE" opens the DANFE dialog on it.
#include "host/consiste.h"
#include "host/danfe.h"
#include "host/showavi.h"
#include "host/user_session.h"
#include "invoice/frm_invoice.h"
#include "invoice/invoice_messages.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/data/whole_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "report/frm_rel_danfe.h"

#include <filesystem>

namespace {

// "CHAVE-110110-01.xml": an event's file, named by the note's key, the event's type and
// its sequence.
std::string eventFileName(const platform::Packet& events, std::size_t row) {
    // A column the packet lacks, or a null value, yields an empty string and the hyphens stay, as
    // in "-110110-01.xml" when there is no key. The index is tested for being negative before the
    // cast, because -1 as size_t would become a huge index.
    const auto text = [&](const char* name) {
        const int c = events.fieldIndex(name);
        return c < 0 || events.isNull(std::size_t(c), row) ? std::string()
                                                           : std::string(events.text(std::size_t(c), row));
    };
    const int seq = events.fieldIndex("NRSEQEVENTO");
    // A missing or null sequence counts as 0. Numbers under 10 get a leading zero, so 1 gives
    // "01", 12 stays "12" and a missing one gives "00".
    const std::int64_t n = seq < 0 || events.isNull(std::size_t(seq), row) ? 0 : events.integer(std::size_t(seq), row);
    return text("NRCHAVENFE") + "-" + text("TPEVENTO") + "-" + (n < 10 ? "0" : "") + std::to_string(n) + ".xml";
}

}  // namespace

// Button and menu item share a handler, which looks at the button's enabled state whichever of
// them was clicked. Disabling the button therefore blocks the menu command as well.
void TfrmInvoice::bindNoteXmlEvents() {
    btnSalvarXml->OnClick = [this] { btnSalvarXmlClick(btnSalvarXml); };
    mnuSalvarXml->OnClick = [this] { btnSalvarXmlClick(mnuSalvarXml); };
    btnImprimirDanfe->OnClick = [this] { btnImprimirDanfeClick(btnImprimirDanfe); };
    mnuImprimirDanfe->OnClick = [this] { btnImprimirDanfeClick(mnuImprimirDanfe); };
}

// The trimmed branch and note number serve for file names and messages, while the server gets
// CDFILIAL and NRINVOICE as the dataset holds them. With NRLANCTONF blank and no row in
// cdsEstadoNF the note number stays empty.
TfrmInvoice::NoteXml TfrmInvoice::currentNoteXml() {
    NoteXml out;
    const std::string invoice = cdsInvoice.FieldByName("NRINVOICE").AsString();
    out.branch = platform::trimmed(cdsInvoice.FieldByName("CDFILIAL").AsString());
    out.note = platform::trimmed(cdsInvoice.FieldByName("NRLANCTONF").AsString());
    if (out.note.empty() && cdsEstadoNF.RecordCount() > 0)  // the cancelled note it was released from
        out.note = platform::trimmed(cdsEstadoNF.FieldByName("NRNOTAFISCAL").AsString());
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        out.xml =
            host::Consiste::CheckResultServ(netInvoice.AppServer().GetXmlNF(cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                                                            invoice),
                                            true, 0);
    });
    return out;
}

void TfrmInvoice::btnImprimirDanfeClick(QObject*) {
    if (!btnImprimirDanfe->isEnabled()) return;  // no note yet, or changes pending
    NoteXml n = currentNoteXml();
    std::string state;  // a cancelled note says so on every sheet
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        // The state is asked of the server at this moment instead of being read from cdsEstadoNF,
        // so the sheets show the note as it stands when the dialog is opened.
        state = host::noteStateOf(host::Consiste::CheckResultServ(
            netInvoice.AppServer().GetEstadoNF(cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                               cdsInvoice.FieldByName("NRINVOICE").AsString()),
            true, 0));
    });
    // Moving the XML out leaves the branch and note number intact, so the name can be built in the
    // same call. Branch 0001 and note 123 give "DANFE-0001-123".
    CriaRelDanfe(std::move(n.xml), std::move(state), "DANFE-" + n.branch + "-" + n.note);
}

// The XML is fetched before the file is asked for, so a cancelled dialog costs a server call but
// writes nothing. Events are requested only after the note's own file is written, and a single
// message at the end reports both.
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
    std::string told = cot::moduleText("xml_gravado", {note, path});
    // Without the right to GetEventosNF the note's file is still saved and reported; the server is
    // just not asked for events.
    if (host::userMay("GetEventosNF")) {
        std::string payload;
        host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
            payload = host::Consiste::CheckResultServ(netInvoice.AppServer()
                                                          .GetEventosNF(cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                                                        cdsInvoice.FieldByName("NRINVOICE").AsString()),
                                                      true, 0);
        });
        const platform::Packet events = platform::Packet::decode(payload);
        const int proc = events.fieldIndex("DSXMLPROC");
        // The event files go beside the note's. A path without a folder gives an empty one, and
        // the bare event names then resolve against the working directory, as the note's did.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::string names;
        // A packet without the DSXMLPROC column leaves proc negative, and the loop does not run.
        for (std::size_t r = 0; proc >= 0 && r < events.rowCount(); ++r) {
            if (events.isNull(std::size_t(proc), r) || events.text(std::size_t(proc), r).empty())
                continue;  // not registered
            const std::string file = (folder / eventFileName(events, r)).string();
            // The first file that cannot be written ends the command. Files written before it stay
            // on disk, and the user sees the error naming this file instead of the text gathered
            // in told.
            if (!platform::writeWholeFile(file, std::string(events.text(std::size_t(proc), r)))) {
                platform::dialogs().error(cot::moduleText("xml_nao_gravado", {file}));
                return;
            }
            names += "\n" + eventFileName(events, r);
        }
        // Only files actually written are in names. With none, the message keeps to the note's own
        // text, without the heading for events.
        if (!names.empty()) told += "\n" + cot::moduleText("eventos_gravados") + names;
    }
    platform::dialogs().information(told);
}
