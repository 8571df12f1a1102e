// The current invoice's note with the tax authority: its state on the form page, and the
// commands on it (send or resend, consult, cancel, correction letter, voiding), each
// offered only when the note's state and the user's roles allow it. Every call runs under
// the busy animation; the state is read again after each command.
#include "db/fields/invoice_fields.h"
#include "host/consiste.h"
#include "host/showavi.h"
#include "host/user_session.h"
#include "invoice/frm_invoice.h"
#include "invoice/glyphs.h"
#include "invoice/invoice_messages.h"
#include "invoice/note_requests.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"

#include <QMenu>

#include <functional>

namespace {

// The copy owns its characters, so the result may outlive a temporary such as the one AsString()
// returns.
std::string trimmed(std::string_view s) { return std::string(platform::trimmed(s)); }

// A field of a one-row state packet, "" when absent or null.
std::string stateText(const platform::Packet& p, const char* name) {
    // A negative index means the packet has no such field; it is tested before the cast to
    // std::size_t, which would make a huge column number of it. The row count is tested before row
    // 0 is touched.
    const int c = p.fieldIndex(name);
    if (c < 0 || p.rowCount() == 0 || p.isNull(std::size_t(c), 0)) return {};
    // Integer columns become decimal text, so callers treat a code the same way whichever type the
    // server gave it.
    if (p.fields()[std::size_t(c)].type == platform::FieldType::Integer)
        return std::to_string(p.integer(std::size_t(c), 0));
    return std::string(p.text(std::size_t(c), 0));
}

// A call's outcome as stored (R, N, I) in words.
std::string callOutcomeText(std::string_view stored) {
    if (stored == "R") return "respondida";
    if (stored == "N") return "não enviada";
    if (stored == "I") return "sem resposta (a confirmar)";
    // A code outside the three is shown as it came rather than hidden.
    return std::string(stored);
}

// Holds the addresses of the form's own pointers, so that one loop in buildNoteCommands can create
// each button and item and store them in the members the rest of the form uses.
struct CommandPlace {
    platform::TButtonFlat** button;
    platform::TMenuItem** item;
    const char* name;  // the button's; the item's is "mnu" + name without "btn"
    const char* caption;
    const char* hint;
    QIcon (*icon)();
};

}  // namespace

void TfrmInvoice::buildNoteCommands() {
    const CommandPlace commands[] = {
        {&btnTransmitirNF, &mnuTransmitirNF, "btnTransmitirNF", "&Transmitir/Reenviar NF-e",
         "Transmitir/Reenviar NF-e: envia ao autorizador a NF-e pendente do invoice atual; uma NF-e "
         "rejeitada é refeita (mesmo número, nova assinatura) e enviada de novo.",
         cot::glyphs::transmitIcon},
        {&btnConsultarNF, &mnuConsultarNF, "btnConsultarNF", "&Consultar NF-e",
         "Consultar NF-e: mostra a situação, o protocolo, o último motivo e cada chamada ao autorizador.",
         cot::glyphs::consultIcon},
        {&btnCancelarNF, &mnuCancelarNF, "btnCancelarNF", "C&ancelar NF-e...",
         "Cancelar NF-e: cancela no autorizador a NF-e autorizada do invoice atual, com justificativa.",
         cot::glyphs::cancelNoteIcon},
        {&btnCartaCorrecao, &mnuCartaCorrecao, "btnCartaCorrecao", "Ca&rta de correção...",
         "Carta de correção: envia ao autorizador uma correção da NF-e autorizada do invoice atual.",
         cot::glyphs::correctionIcon},
        {&btnInutilizarNF, &mnuInutilizarNF, "btnInutilizarNF", "&Inutilizar número...",
         "Inutilizar número: inutiliza no autorizador números de NF-e não usados (o da NF-e rejeitada "
         "do invoice atual, ou uma faixa).",
         cot::glyphs::voidIcon},
    };
    mnuNFe = new QMenu(QStringLiteral("&NF-e"), this);
    mnuNFe->setObjectName(QStringLiteral("mnuNFe"));
    mnuNFe->menuAction()->setStatusTip(QStringLiteral("Os comandos da NF-e do invoice atual junto ao autorizador."));
    // Buttons are 20 wide with a gap of 2, so the five start at 461, 483, 505, 527 and 549.
    int left = 461;  // after the DANFE button
    for (const CommandPlace& c : commands) {
        const std::string hint = c.hint;
        auto* b = new platform::TButtonFlat(panMenu);
        b->setObjectName(c.name);
        b->setHint(hint);
        b->setIcon(c.icon());
        b->setGeometry(left, 4, 20, 21);
        // Button and item start disabled; enableNoteCommands turns them on once a note's state is
        // known.
        b->setEnabled(false);
        left += 22;
        *c.button = b;
        auto* m = new platform::TMenuItem(c.caption, this);
        // Skipping three characters drops "btn": "btnConsultarNF" gives "mnuConsultarNF". A name
        // in the table without that prefix would lose its own first letters.
        m->setObjectName(QStringLiteral("mnu") + QString::fromLatin1(c.name + 3));
        m->setHint(hint);
        m->setEnabled(false);
        mnuNFe->addAction(m);
        *c.item = m;
    }
    // The note's XML and DANFE join the commands on the note.
    mnuManutencao->removeAction(mnuSalvarXml);
    // A Qt action can sit in several menus at once, so without the removals both items would also
    // stay in the maintenance menu.
    mnuManutencao->removeAction(mnuImprimirDanfe);
    mnuSalvarXml->setText(QStringLiteral("&Salvar XML da NF-e"));
    mnuImprimirDanfe->setText(QStringLiteral("Imprimir &DANFE"));
    mnuNFe->addSeparator();
    mnuNFe->addAction(mnuSalvarXml);
    mnuNFe->addAction(mnuImprimirDanfe);
    mnuManutencao->insertMenu(mnuImprimir, mnuNFe);
}

// Runs after buildNoteCommands, because the pointers are copied here and must already be set.
void TfrmInvoice::bindNoteCommandEvents() {
    const std::pair<platform::TButtonFlat*, platform::TMenuItem*> commands[] = {{btnTransmitirNF, mnuTransmitirNF},
                                                                                {btnConsultarNF, mnuConsultarNF},
                                                                                {btnCancelarNF, mnuCancelarNF},
                                                                                {btnCartaCorrecao, mnuCartaCorrecao},
                                                                                {btnInutilizarNF, mnuInutilizarNF}};
    // Each item clicks its button, so menu and button share one handler. The pointer is captured
    // by value, since the local array is gone when the click comes.
    for (const auto& [button, item] : commands) item->OnClick = [b = button] { b->Click(); };
    btnTransmitirNF->OnClick = [this] { btnTransmitirNFClick(btnTransmitirNF); };
    btnConsultarNF->OnClick = [this] { btnConsultarNFClick(btnConsultarNF); };
    btnCancelarNF->OnClick = [this] { btnCancelarNFClick(btnCancelarNF); };
    btnCartaCorrecao->OnClick = [this] { btnCartaCorrecaoClick(btnCartaCorrecao); };
    btnInutilizarNF->OnClick = [this] { btnInutilizarNFClick(btnInutilizarNF); };
}

// Without an open list or a current row the state is "", which equals none of the note states and
// so enables no command.
std::string TfrmInvoice::currentNoteState() {
    if (!cdsInvoice.Active() || cdsInvoice.currentRow() < 0) return {};
    return shownNoteState(cdsInvoice.FieldByName("IDSITUACAONFE"));
}

// The list's state of a row, unless it is the invoice whose state was read since: the
// fresher one then (the sender works on notes after the list was read).
std::string TfrmInvoice::shownNoteState(const platform::Field& listed) {
    // noteStateRead compares the key with the row cdsInvoice reads at this moment, so `listed` has
    // to come from that same row.
    if (noteStateRead()) return trimmed(cdsEstadoNF.FieldByName("IDSITUACAONFE").AsStringView());
    return trimmed(listed.AsStringView());
}

// Branch and number as stored, such as "0001|0000000007". The bar keeps branch "1" with number
// "23" apart from branch "12" with number "3".
std::string TfrmInvoice::noteKeyOfRow() {
    return cdsInvoice.FieldByName("CDFILIAL").AsString() + "|" + cdsInvoice.FieldByName("NRINVOICE").AsString();
}

// Only an invoice whose list row shows a note, or that has its note number, has a state to
// read; a note the server does not find (made before notes went to the authority) shows none.
void TfrmInvoice::clearNoteState() { loadNoteState({}); }

// The reason's edit is narrower than many of the authority's texts: its tip holds it whole.
void TfrmInvoice::loadNoteState(const std::string& payload) {
    // An empty payload loads a packet with the state's fields and no rows, so RecordCount and
    // FieldByName go on working while no state is known.
    if (payload.empty()) {
        noteStateKey_.clear();
        cdsEstadoNF.loadPacket(platform::Packet(invoice::noteStateFields()));
    } else {
        cdsEstadoNF.SetData(payload);
        // The key is taken from the current row, not from the payload: the invoice the payload
        // belongs to must still be current when this is called.
        noteStateKey_ = noteKeyOfRow();
    }
    // With no row the tip is emptied, so one invoice's reason does not linger over the next.
    edtMotivoNFe->setToolTip(QString::fromStdString(
        cdsEstadoNF.RecordCount() > 0 ? cdsEstadoNF.FieldByName("DSMOTIVONFE").AsString() : std::string()));
}

// Clears before anything else, so a read that is skipped, refused or ended by an exception leaves
// no state of another invoice behind.
void TfrmInvoice::readNoteState() {
    clearNoteState();
    // The open list and current row are tested first, since the fields are read only after that.
    // The read is skipped when both state and note number are blank; either one alone is enough to
    // ask the server.
    if (!cdsInvoice.Active() || cdsInvoice.currentRow() < 0 ||
        (host::Consiste::EmptyString(cdsInvoice.FieldByName("IDSITUACAONFE").AsStringView()) &&
         host::Consiste::EmptyString(cdsInvoice.FieldByName("NRLANCTONF").AsStringView())))
        return;
    host::ServerResult result;
    host::Showavi::UnderShowAvi(host::Showavi::AviRecord, [&] {
        result = netInvoice.AppServer().GetEstadoNF(cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                                    cdsInvoice.FieldByName("NRINVOICE").AsString());
    });
    // A refused read is not reported: the state stays cleared and shownNoteState falls back on the
    // list's value. Exceptions do pass to the caller.
    if (result.ok) loadNoteState(result.payload);
}

bool TfrmInvoice::noteStateRead() {
    // The key comparison is what ties the loaded state to an invoice: after a move to another row
    // the old state still has its record, but no longer counts.
    return cdsEstadoNF.RecordCount() > 0 && !noteStateKey_.empty() && noteStateKey_ == noteKeyOfRow();
}

bool TfrmInvoice::noteXmlSaveable(bool noteIssued) {
    // For a cancelled note the list's word is not enough: the state must have been read from the
    // server for the current invoice.
    return noteIssued || (noteStateRead() && currentNoteState() == cot::note_state::kCancelada);
}

void TfrmInvoice::enableNoteCommands(bool pending, bool empty) {
    // While changes are pending or the list is empty the state is blanked, which makes each
    // condition below false and disables all five commands.
    const std::string state = pending || empty ? std::string() : currentNoteState();
    using namespace cot::note_state;
    const auto enable = [](platform::TButtonFlat* b, platform::TMenuItem* m, bool on) {
        b->setEnabled(on);
        m->setEnabled(on);
    };
    // A note the invoice was released from (cancelled, voided) is consulted too: the server
    // answers the invoice's last note.
    const bool read = !state.empty() && noteStateRead();
    const bool toSend = state == kPendente || state == kEmProcessamento;
    // Sending and resending are separate rights behind one button: a user with only ReenviarNF
    // finds it enabled on a rejected note and disabled on a pending one. The click handler picks
    // the server call by the same state.
    enable(btnTransmitirNF, mnuTransmitirNF,
           (toSend && host::userMay("TransmitirNF")) || (state == kRejeitada && host::userMay("ReenviarNF")));
    // Both rights are required because the consultation makes both calls.
    enable(btnConsultarNF, mnuConsultarNF, read && host::userMay("GetEstadoNF") && host::userMay("GetChamadasNF"));
    enable(btnCancelarNF, mnuCancelarNF, state == kAutorizada && host::userMay("CancelarNF"));
    enable(btnCartaCorrecao, mnuCartaCorrecao, state == kAutorizada && host::userMay("CartaCorrecaoNF"));
    enable(btnInutilizarNF, mnuInutilizarNF, state == kRejeitada && host::userMay("InutilizarNumerosNF"));
}

// Builds the message from the payload alone, not from cdsEstadoNF, so it tells what the command
// answered. The protocol and reason lines are left out when their codes are empty.
void TfrmInvoice::tellNoteState(const std::string& statePayload) {
    const platform::Packet p = platform::Packet::decode(statePayload);
    const std::string state = stateText(p, "IDSITUACAONFE");
    std::string text = cot::moduleText("nfe_situacao", {trimmed(stateText(p, "NRNOTAFISCAL")), state});
    if (const std::string protocol = stateText(p, "NRPROTOCOLONFE"); !protocol.empty())
        text +=
            "\n" + cot::moduleText("nfe_protocolo", {protocol, cot::protocolTimeText(stateText(p, "DTPROTOCOLONFE"))});
    if (const std::string code = stateText(p, "CDMOTIVONFE"); !code.empty())
        text += "\n" + cot::moduleText("nfe_motivo", {code, stateText(p, "DSMOTIVONFE")});
    platform::dialogs().information(text);
}

// Runs one server command and returns its payload. On success the caller loads the state and
// refreshes the screen; on failure both happen here, since the exception skips the rest of the
// caller.
std::string TfrmInvoice::callOnNote(const char* busyKey,
                                    const std::function<host::ServerResult(host::InvoiceServer&)>& call) {
    std::string answer;
    try {
        host::Showavi::UnderShowAvi(host::Showavi::AviServer, cot::moduleText(busyKey), [&] {
            answer = host::Consiste::CheckResultServ(call(netInvoice.AppServer()), true, 0);
        });
    } catch (...) {
        // A command that failed may still have changed the note, so its state is read again. The
        // inner try keeps a second failure from replacing the first.
        try {
            readNoteState();
        } catch (const std::exception&) {
            clearNoteState();  // the failure told is the command's
        }
        refreshScreenState();
        // The inner handler has ended by now, so the bare throw passes on the command's own
        // exception.
        throw;
    }
    return answer;
}

// Gives "0001/1/0000000007" from branch, series and note number. The series comes from the state
// read, the rest from the list row; with no state loaded it is left blank, as in
// "0001//0000000007".
std::string TfrmInvoice::currentNoteName() {
    const std::string series =
        trimmed(cdsEstadoNF.RecordCount() > 0 ? cdsEstadoNF.FieldByName("CDSERIE").AsString() : "");
    return trimmed(cdsInvoice.FieldByName("CDFILIAL").AsStringView()) + "/" + series + "/" +
           trimmed(cdsInvoice.FieldByName("NRLANCTONF").AsStringView());
}

// A pending note is sent now; a rejected one is made anew (its data corrected since) and
// sent. Either way the state shown afterwards is the server's, a failure included.
void TfrmInvoice::btnTransmitirNFClick(QObject*) {
    // The enabled flag carries the state and role tests made in enableNoteCommands, so a click on
    // a disabled command stops here.
    if (!btnTransmitirNF->isEnabled()) return;
    const bool resend = currentNoteState() == cot::note_state::kRejeitada;
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string invoice = cdsInvoice.FieldByName("NRINVOICE").AsString();
    const std::string answer = callOnNote("nfe_enviando", [&](host::InvoiceServer& server) {
        return resend ? server.ReenviarNF(branch, invoice) : server.TransmitirNF(branch, invoice);
    });
    // The answer is the note's new state: it is loaded and the screen refreshed before the message
    // opens, so the form behind it already agrees with the text.
    loadNoteState(answer);
    refreshScreenState();
    tellNoteState(answer);
}

// The invoice is released from the cancelled note: its row as stored (no note number), and
// on it the note's state as the cancellation left it.
void TfrmInvoice::btnCancelarNFClick(QObject*) {
    if (!btnCancelarNF->isEnabled()) return;
    platform::TextAnswer typed;
    if (!cot::askNoteText(cot::cancellationRequest(currentNoteName()), typed)) return;
    // Copied before the call, so the cancellation and the reload afterwards name the same invoice.
    const StoredInvoice invoice{cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                cdsInvoice.FieldByName("NRINVOICE").AsString(),
                                cdsInvoice.FieldByName("DTVENINVOICE").AsDate()};
    const std::string answer = callOnNote("nfe_cancelando", [&](host::InvoiceServer& server) {
        return server.CancelarNF(invoice.branch, invoice.number, typed.text);
    });
    // The row is reloaded before the state is loaded, because loadNoteState marks the state with
    // the key of the row current at that moment.
    reloadStoredInvoice(invoice);
    loadNoteState(answer);
    refreshScreenState();
    tellNoteState(answer);
}

void TfrmInvoice::btnCartaCorrecaoClick(QObject*) {
    if (!btnCartaCorrecao->isEnabled()) return;
    platform::TextAnswer typed;
    if (!cot::askNoteText(cot::correctionRequest(currentNoteName()), typed)) return;
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string invoice = cdsInvoice.FieldByName("NRINVOICE").AsString();
    const std::string events = callOnNote("cce_enviando", [&](host::InvoiceServer& server) {
        return server.CartaCorrecaoNF(branch, invoice, typed.text);
    });
    // The answer here is the note's list of events, not its state, so the state needs a read of
    // its own.
    readNoteState();
    refreshScreenState();
    // The letter just registered is the note's last of its kind.
    const platform::Packet p = platform::Packet::decode(events);
    // If one of the three columns is absent the loop does not run, and the message is shown with
    // both texts empty.
    const int type = p.fieldIndex("TPEVENTO"), seq = p.fieldIndex("NRSEQEVENTO"), protocol = p.fieldIndex("NRPROTOCOLO");
    std::string sequence, registered;
    for (std::size_t r = 0; type >= 0 && seq >= 0 && protocol >= 0 && r < p.rowCount(); ++r)
        if (p.text(std::size_t(type), r) == "110110" && !p.isNull(std::size_t(seq), r)) {
            // Each matching row overwrites the one before: with sequences 1 and 2 in the packet
            // the message gets "2" and that row's protocol. A null protocol clears the earlier one
            // instead of leaving it beside the wrong sequence.
            sequence = std::to_string(p.integer(std::size_t(seq), r));
            registered =
                p.isNull(std::size_t(protocol), r) ? std::string() : std::string(p.text(std::size_t(protocol), r));
        }
    platform::dialogs().information(cot::moduleText("cce_registrada", {sequence, registered}));
}

// Numbers of the branch's series voided, by default the current rejected note's; a voided
// note's invoice is released, so its row is read again.
void TfrmInvoice::btnInutilizarNFClick(QObject*) {
    if (!btnInutilizarNF->isEnabled()) return;
    // Only plain digits count: "0000000007" gives 7, while "", "1A" and "-5" give 0, which
    // voidingRequest takes as no number to propose.
    const auto number = [](std::string_view text) {
        const std::string digits = trimmed(text);
        return digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ? 0LL : std::stoll(digits);
    };
    // With no state loaded the dialog is filled with series 1 and number 0, which voidingRequest
    // turns into the range 1 to 1.
    const bool known = cdsEstadoNF.RecordCount() > 0;
    platform::TextAnswer typed;
    if (!cot::askNoteText(cot::voidingRequest(known ? number(cdsEstadoNF.FieldByName("CDSERIE").AsStringView()) : 1,
                                              known ? number(cdsEstadoNF.FieldByName("NRNOTAFISCAL").AsStringView()) : 0),
                          typed))
        return;
    const StoredInvoice invoice{cdsInvoice.FieldByName("CDFILIAL").AsString(),
                                cdsInvoice.FieldByName("NRINVOICE").AsString(),
                                cdsInvoice.FieldByName("DTVENINVOICE").AsDate()};
    // askNoteText returned true, so voidingRangeProblem has found exactly three numbers: series,
    // first and last. The series is at most 999 and fits an int.
    const std::string answer = callOnNote("inut_enviando", [&](host::InvoiceServer& server) {
        return server.InutilizarNumerosNF(invoice.branch, static_cast<int>(typed.numbers[0]), typed.numbers[1],
                                          typed.numbers[2], typed.text);
    });
    // The answer describes the voiding and not the note, so it goes to the message below and is
    // not given to loadNoteState.
    reloadStoredInvoice(invoice);
    const platform::Packet p = platform::Packet::decode(answer);
    platform::dialogs().information(
        cot::moduleText("inut_resultado",
                        {std::to_string(typed.numbers[0]), std::to_string(typed.numbers[1]),
                         std::to_string(typed.numbers[2]), stateText(p, "IDSITUACAOINUT"), stateText(p, "CDSTATUS"),
                         stateText(p, "DSMOTIVO"), stateText(p, "NRPROTOCOLO")}));
}

// Does not go through callOnNote: if either read fails the exception leaves before loadNoteState,
// and the state shown stays as it was.
void TfrmInvoice::btnConsultarNFClick(QObject*) {
    if (!btnConsultarNF->isEnabled()) return;
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string invoice = cdsInvoice.FieldByName("NRINVOICE").AsString();
    std::string state, calls;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        state = host::Consiste::CheckResultServ(netInvoice.AppServer().GetEstadoNF(branch, invoice), true, 0);
        calls = host::Consiste::CheckResultServ(netInvoice.AppServer().GetChamadasNF(branch, invoice), true, 0);
    });
    const platform::Packet s = platform::Packet::decode(state);
    const platform::Packet c = platform::Packet::decode(calls);
    platform::TableRequest table;
    const std::string note = trimmed(stateText(s, "NRNOTAFISCAL"));
    table.title = cot::moduleText("nfe_consulta", {note, trimmed(branch), trimmed(invoice)});
    // Adds a line only when there is a value, so a missing receipt or key leaves no bare label.
    const auto line = [&](const char* label, const std::string& value) {
        if (!value.empty()) table.text += std::string(label) + ": " + value + "\n";
    };
    line("Situação", stateText(s, "IDSITUACAONFE"));
    line("Série e número", trimmed(stateText(s, "CDSERIE")) + " / " + note);
    line("Chave de acesso", stateText(s, "NRCHAVENFE"));
    const std::string protocol = stateText(s, "NRPROTOCOLONFE");
    // The joined text is built only when there is a protocol; otherwise " de " alone would count
    // as a value and be shown. The reason below is handled alike.
    line("Protocolo",
         protocol.empty() ? std::string() : protocol + " de " + cot::protocolTimeText(stateText(s, "DTPROTOCOLONFE")));
    line("Recibo", stateText(s, "NRRECIBONFE"));
    const std::string code = stateText(s, "CDMOTIVONFE");
    line("Último motivo", code.empty() ? std::string() : code + " - " + stateText(s, "DSMOTIVONFE"));
    table.text += cot::moduleText(c.rowCount() == 0 ? "nfe_sem_chamadas" : "nfe_chamadas");
    // Columns follow the packet's own fields in their order, and the rows below are filled in that
    // same order.
    for (const platform::FieldDef& f : c.fields()) table.columns.push_back(f.label);
    for (std::size_t r = 0; r < c.rowCount(); ++r) {
        std::vector<std::string> row;
        for (std::size_t col = 0; col < c.fields().size(); ++col) {
            // A null still adds an empty cell; leaving it out would shift the rest of the row
            // under the wrong headings.
            if (c.isNull(col, r)) row.emplace_back();
            else if (c.fields()[col].type == platform::FieldType::Integer)
                row.push_back(std::to_string(c.integer(col, r)));
            else if (c.fields()[col].name == "IDRESULTADO") row.push_back(callOutcomeText(c.text(col, r)));
            else row.emplace_back(c.text(col, r));
        }
        table.rows.push_back(std::move(row));
    }
    platform::dialogs().showTable(table);
    // What the consultation read is the note's state from now on.
    loadNoteState(state);
    // Commands follow the state just read: if the list said "Em processamento" and the server now
    // says "Autorizada", cancelling and correcting become available to users with those rights.
    refreshScreenState();
}
