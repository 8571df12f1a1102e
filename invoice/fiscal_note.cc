// The fiscal note of the current invoice: the receipt-date check, the index value for the
// due date, the server's generation, and the note number recorded in the header and sent.
// The note exists on the server from the moment the generation commits, so every failure
// from then on ends with the invoice reloaded as stored: the screen never hides a note
// that was made, nor holds a pending change that Cancel would throw away.
#include "invoice/fiscal_note.h"

#include "host/consiste.h"
#include "host/showavi.h"
#include "host/velmora.h"
#include "invoice/frm_invoice.h"
#include "invoice/invoice_messages.h"
#include "platform/data/text_format.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/color.h"
#include "platform/widgets/date_edit.h"
#include "platform/widgets/dialogs.h"
#include "proto/pick_list.h"

namespace {

constexpr int kNoteNumberWidth = 10;
constexpr platform::Color kPassedReceiptDate = platform::Color::fromRgb(255, 255, 255);

bool unsent(const platform::ClientDataSet& ds) {
    return ds.Active() && (platform::isEditing(ds) || ds.ChangeCount() > 0);
}

}  // namespace

namespace cot {

platform::Packet listWithStoredRow(const platform::Packet& list, std::size_t row, const platform::Packet& stored,
                                   std::size_t storedRow) {
    const platform::FieldDefs& fields = list.fields();
    platform::PacketBuilder out(fields);
    out.reserve(list.rowCount());
    for (std::size_t r = 0; r < list.rowCount(); ++r) {
        out.addRow();
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const int from = r == row ? stored.fieldIndex(fields[c].name) : -1;
            out.setValue(c, from >= 0 ? stored.value(static_cast<std::size_t>(from), storedRow) : list.value(c, r));
        }
    }
    return std::move(out).build();
}

}  // namespace cot

void TfrmInvoice::bindFiscalNoteEvents() {
    btnGerarNF->OnClick = [this] { btnGerarNFClick(btnGerarNF); };
}

void TfrmInvoice::vd_dtreceb_nf() {
    platform::Field& receipt = cdsInvoice.FieldByName("DTRECINVOICE");
    if (host::Consiste::EmptyString(receipt.AsString())) {
        dbdReceb->setColor(platform::clInfoBk);
        ShowPage(tshFormulario);
        receipt.FocusControl();
        host::Consiste::MensErro(msgPadrao.Msg("dt_receb_nf"), true);
    }
    dbdReceb->setColor(kPassedReceiptDate);
}

// The checks the header's post runs after the note is made, run before it: a code or a
// product no longer registered then stops the command while no note exists yet.
void TfrmInvoice::checkBeforeNote() {
    ChecaCabecalho();
    lookUpHeaderCodes();
    if (!cdsItens.Active() || cdsItens.IsEmpty()) host::Consiste::MensErro(msgPadrao.Msg("Prod_inf"), true);
    for (cdsItens.First(); !cdsItens.Eof(); cdsItens.Next()) {
        vd_cdproduto(true);
        vd_preco();
    }
}

// A certificate of the invoice's company that expires soon is told before the note is
// made, and the note is still made once the user has read it; one that cannot sign is
// refused by the generation itself.
void TfrmInvoice::warnOfCertificate(const std::string& branch) {
    std::string warning;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        warning = host::Consiste::CheckResultServ(netInvoice.AppServer().GetAvisoCertificado(branch), true, 0);
    });
    if (!warning.empty()) platform::dialogs().message(platform::MsgKind::Warning, warning, platform::MsgButtons::Ok);
}

void TfrmInvoice::btnGerarNFClick(QObject*) {
    vd_dtreceb_nf();
    checkBeforeNote();

    const auto header = [this](const char* name) { return cdsInvoice.FieldByName(name).AsString(); };
    warnOfCertificate(header("CDFILIAL"));
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        host::ServerResult result = netInvoice.AppServer().GetMovIndice(header("CDINDICE"), header("CDTPINDICE"),
                                                                        header("IDPERVALOR"), header("DTVENINVOICE"));
        cdsMovIndice.SetData(host::Consiste::CheckResultServ(std::move(result), true, 0));
    });
    if (cdsMovIndice.IsEmpty()) {
        msgPadrao.ShowMsg("ndolar", host::mtError, host::mbOK, 0);
        throw platform::Abort();
    }
    cdsMovIndice.First();
    double vrIndice = cdsMovIndice.FieldByName("VRINDICE").AsFloat();

    const StoredInvoice invoice{header("CDFILIAL"), header("NRINVOICE"), cdsInvoice.FieldByName("DTVENINVOICE").AsDate()};
    std::string note;
    try {
        host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
            note = netInvoice.AppServer().GeraNF(cdsInvoice.Data(), cdsItens.Data(), cdsDadosAdi.Data(),
                                                 host::Velmora::FiliProc(), host::Velmora::DataProc(invoice.branch),
                                                 vrIndice);
            cdsInvoice.Edit();
            cdsInvoice.FieldByName("NRLANCTONF").SetAsString(host::Consiste::Ajusta(note, kNoteNumberWidth));
            cdsInvoice.FieldByName("IDGERNFINVOI").SetAsString("S");
            cdsInvoice.Post();
            host::Consiste::CheckResultServ(netInvoice.AppServer().SetInvoice(cdsInvoice.Delta()), true, 0);
        });
        cdsInvoice.MergeChangeLog();
        host::Velmora::AtualizaLocalCache({"INVOICE"});
    } catch (const platform::Abort&) {
        // The check's own text was shown already.
        showStoredInvoice(invoice, std::string());
    } catch (const std::exception& e) {
        showStoredInvoice(invoice, e.what());
    }
    boEditando = false;
    readNoteState();  // the new note's state with the authority, shown at once
    refreshScreenState();
    msgPadrao.ShowMsg("ng", host::mtInformation, host::mbOK, 0);
}

// After a failure once the server may have made the note: the invoice as stored, its note
// number included, replaces what the screen holds, and the user is told; always raises.
void TfrmInvoice::showStoredInvoice(const StoredInvoice& invoice, const std::string& failure) {
    const std::string lead = failure.empty() ? std::string() : failure + "\n\n";
    std::string stored;
    try {
        stored = reloadStoredInvoice(invoice);
    } catch (const std::exception& e) {
        throw platform::Error(lead + cot::moduleText("nf_releitura", {e.what()}));
    }
    if (stored.empty()) throw platform::Error(lead + cot::moduleText("nf_nao_gravada"));
    throw platform::Error(lead + cot::moduleText("nf_gravada", {stored}));
}

// Drops the screen's unsent changes of the invoice, puts its stored header in the list and
// makes it current again (its items and NF messages reloaded). Returns the stored note
// number, trimmed ("" when it has none).
std::string TfrmInvoice::reloadStoredInvoice(const StoredInvoice& invoice) {
    platform::Date due = invoice.due;
    platform::Date dueTo = invoice.due;
    std::string generated, clients, allClients = "T", branches = rdm::encodePickList({invoice.branch}), allBranches;
    platform::Packet found;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        found = platform::Packet::decode(
            host::Consiste::CheckResultServ(netInvoice.AppServer().GetInvoice(generated, clients, allClients, branches,
                                                                              allBranches, due, dueTo),
                                            true, 0));
    });
    const int branchField = found.fieldIndex("CDFILIAL");
    const int numberField = found.fieldIndex("NRINVOICE");
    const int noteField = found.fieldIndex("NRLANCTONF");
    if (branchField < 0 || numberField < 0 || noteField < 0) throw platform::Error(cot::moduleText("nf_sem_invoice"));
    std::size_t storedRow = found.rowCount();
    for (std::size_t r = 0; r < found.rowCount() && storedRow == found.rowCount(); ++r)
        if (found.text(branchField, r) == invoice.branch && found.text(numberField, r) == invoice.number) storedRow = r;
    if (storedRow == found.rowCount()) throw platform::Error(cot::moduleText("nf_invoice_apagada"));

    boEditando = false;
    if (cdsItens.Active()) cdsItens.CancelUpdates();
    if (cdsDadosAdi.Active()) cdsDadosAdi.CancelUpdates();
    cdsInvoice.CancelUpdates();
    const std::string key = invoice.branch + "|" + invoice.number + "|";
    int row = -1;
    for (int r = 0; r < cdsInvoice.rowCountShown() && row < 0; ++r)
        if (invoiceKeyAt(r).compare(0, key.size(), key) == 0) row = r;
    if (row < 0) throw platform::Error(cot::moduleText("nf_invoice_fora_da_lista"));
    cdsInvoice.SetData(cot::listWithStoredRow(platform::Packet::decode(cdsInvoice.Data()),
                                              static_cast<std::size_t>(row), found, storedRow)
                           .encode());
    moveToInvoice(key + std::to_string(row));
    refreshScreenState();
    return std::string(platform::trimmed(found.text(noteField, storedRow)));
}

// Item rows of an invoice with a note can never be sent (the server keeps them as they
// were made into the note); the recomputation after the note leaves them in the log with
// their values unchanged, and they are no reason to ask before closing or printing.
bool TfrmInvoice::HasPendingChanges() const {
    if (!currentHasNote() || platform::isEditing(cdsItens)) return host::TfrmPadrao::HasPendingChanges();
    return unsent(cdsInvoice) || unsent(cdsDadosAdi);
}

bool TfrmInvoice::currentHasNote() const {
    auto& header = const_cast<platform::ClientDataSet&>(cdsInvoice);
    return header.Active() && header.currentRow() >= 0 &&
           !host::Consiste::EmptyString(header.FieldByName("NRLANCTONF").AsStringView());
}
