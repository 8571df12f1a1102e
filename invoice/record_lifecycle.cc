// The life of an invoice on the screen: a new invoice and its defaults, the pending-changes
// flag, the header's post with the lookup keys and the numbering, and Confirm, Cancel and
// Delete, which send the three change logs to the application server or discard them.
#include "host/application.h"
#include "host/consiste.h"
#include "host/showavi.h"
#include "host/velmora.h"
#include "invoice/frm_invoice.h"
#include "invoice/invoice_messages.h"
#include "invoice/record_lifecycle.h"
#include "invoice/send_outcome.h"
#include "platform/data/text_format.h"
#include "proto/pick_list.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"

#include <QMainWindow>

#include <charconv>

namespace {

constexpr int kInvoiceNumberWidth = 10;

// Integer value of a stored invoice number, or -1 when it is none.
std::int64_t numberValue(std::string_view number) {
    const std::string_view text = platform::trimmed(number);
    std::int64_t value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace

namespace cot {

std::string nextInvoiceNumber(std::string_view maxText) {
    if (host::Consiste::EmptyString(maxText)) return host::Consiste::Ajusta("1", kInvoiceNumberWidth);
    const std::string_view text = platform::trimmed(maxText);
    const std::int64_t value = numberValue(text);
    if (value < 0) throw platform::DataError(cot::moduleText("max_invalido", {text}));
    return host::Consiste::Ajusta(std::to_string(value + 1), kInvoiceNumberWidth);
}

// Runs of text without '"' go inside "..."; each '"' inside '...'.
std::string itemValueFormat(std::string_view abbreviation) {
    std::string quoted;
    std::size_t i = 0;
    while (i < abbreviation.size()) {
        if (abbreviation[i] == '"') {
            quoted += "'\"'";
            ++i;
            continue;
        }
        const std::size_t end = std::min(abbreviation.find('"', i), abbreviation.size());
        quoted += '"';
        quoted += abbreviation.substr(i, end - i);
        quoted += '"';
        i = end;
    }
    return quoted + " " + kAmountFormat;
}

}  // namespace cot

void TfrmInvoice::bindLifecycleEvents() {
    cdsInvoice.OnNewRecord = [this](platform::ClientDataSet& ds) { cdsInvoiceNewRecord(ds); };
    cdsInvoice.BeforeEdit = [this](platform::ClientDataSet& ds) { cdsInvoiceBeforeEdit(ds); };
    cdsItens.BeforeEdit = [this](platform::ClientDataSet& ds) { cdsItensBeforeEdit(ds); };
    cdsDadosAdi.BeforeEdit = [this](platform::ClientDataSet& ds) { cdsDadosAdiBeforeEdit(ds); };
    cdsItens.OnNewRecord = [this](platform::ClientDataSet& ds) { cdsItensNewRecord(ds); };
    cdsDadosAdi.OnNewRecord = [this](platform::ClientDataSet& ds) { cdsDadosAdiNewRecord(ds); };
    cdsInvoice.BeforeApplyUpdates = [this](platform::ClientDataSet& ds) { cdsInvoiceBeforeApplyUpdates(ds); };
    cdsItens.BeforeApplyUpdates = [this](platform::ClientDataSet& ds) { cdsItensBeforeApplyUpdates(ds); };
    cdsDadosAdi.BeforeApplyUpdates = [this](platform::ClientDataSet& ds) { cdsDadosAdiBeforeApplyUpdates(ds); };
}

void TfrmInvoice::refreshScreenState() { dtsPadrao->fireStateChange(dtsPadrao); }

void TfrmInvoice::markPending() {
    boEditando = true;
    refreshScreenState();
}

// ---- new invoice ------------------------------------------------------------------------

void TfrmInvoice::sbtIncluirClick(QObject* Sender) {
    host::TfrmPadrao::sbtIncluirClick(Sender);
    ShowPage(tshFormulario);
    cdsInvoice.FieldByName("DTVENINVOICE").Clear();
    dbdVenc->Clear();
    focusFirstFieldToFill();  // also when the form page was already shown
}

void TfrmInvoice::focusFirstFieldToFill() {
    platform::moveFocus(platform::CanFocus(edtFilial) ? edtFilial : edtCliente);
}

void TfrmInvoice::cdsInvoiceNewRecord(platform::ClientDataSet& DataSet) {
    boEditando = true;
    newInvoicePending_ = true;
    numberTaken_ = false;
    DataSet.FieldByName("IDGERNFINVOI").SetAsString("N");
    DataSet.FieldByName("DTINVOICE").SetAsDate(platform::today());
    dbdReceb->Clear();
    refreshScreenState();
}

// ---- pending changes --------------------------------------------------------------------

// An item or NF message edit while changes are already pending leaves every input of the
// screen state as it was: the refresh would give the same result, and a pass over 1,000
// items would pay it 1,000 times.
void TfrmInvoice::markRowsPending() {
    if (boEditando) return;
    markPending();
}

void TfrmInvoice::cdsInvoiceBeforeEdit(platform::ClientDataSet&) { markPending(); }
void TfrmInvoice::cdsItensBeforeEdit(platform::ClientDataSet&) { markRowsPending(); }
void TfrmInvoice::cdsDadosAdiBeforeEdit(platform::ClientDataSet&) { markRowsPending(); }
void TfrmInvoice::cdsItensNewRecord(platform::ClientDataSet&) { markRowsPending(); }
void TfrmInvoice::cdsDadosAdiNewRecord(platform::ClientDataSet&) { markRowsPending(); }

void TfrmInvoice::cdsInvoiceBeforeApplyUpdates(platform::ClientDataSet&) { boEditando = false; }
void TfrmInvoice::cdsItensBeforeApplyUpdates(platform::ClientDataSet&) { boEditando = false; }
void TfrmInvoice::cdsDadosAdiBeforeApplyUpdates(platform::ClientDataSet&) { boEditando = false; }

// ---- the header's post ------------------------------------------------------------------

void TfrmInvoice::cdsInvoiceBeforePost(platform::ClientDataSet&) {
    ChecaCabecalho();
    completeHeaderPost();
}

// After the header checks: the keys of the lookups, the value formats, the branch's highest
// number (asked on every post) and the number of a new invoice.
void TfrmInvoice::completeHeaderPost() {
    copyLookupKeys();
    setItemValueFormats();
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, std::string(), [&] {
        cdsMax.SetData(host::Consiste::CheckResultServ(netInvoice.AppServer().GetMax(branch), true, 0));
    });
    numberNewInvoice();
}

// The lookups hold the rows of the codes last checked. A code changed since (a pick, a
// command clicked while the focus was elsewhere) is looked up again, so that no key of
// another code is stored; a code that is not registered ends the post with its message.
void TfrmInvoice::copyLookupKeys() {
    lookUpHeaderCodes();
    cdsInvoice.FieldByName("CDEMPRESA").SetAsString(adqEmpresa->FieldByName("CDEMPRESA").AsString());
    cdsInvoice.FieldByName("CDINDICE").SetAsString(adqIndice->FieldByName("CDINDICE").AsString());
    cdsInvoice.FieldByName("CDTPINDICE").SetAsString(adqIndice->FieldByName("CDTPINDICE").AsString());
    // The values show the currency of the index posted, typed or picked.
    cdsInvoice.FieldByName("SGINDICE").SetAsString(adqIndice->FieldByName("SGINDICE").AsString());
    cdsInvoice.FieldByName("CDTPBAIXAREC").SetAsString(adqTPBaixaRec->FieldByName("CDTPBAIXAREC").AsString());
}

void TfrmInvoice::lookUpHeaderCodes() {
    struct Lookup {
        host::TADOIBQuery* query;
        const char* param;
        const char* code;
        const char* notFoundKey;
    };
    const Lookup lookups[] = {
        {adqEmpresa.get(), "P_FILIAL", "CDFILIAL", "Filial_cad"},
        {adqIndice.get(), "P_INDICE", "CDINDICE", "Indice_cad"},
        {adqTPBaixaRec.get(), "P_CDTPBAIXAREC", "CDTPBAIXAREC", "bai_cad"},
    };
    for (const Lookup& l : lookups) {
        platform::Field& code = cdsInvoice.FieldByName(l.code);
        const std::string typed = code.AsString();
        if (l.query->Active() && !l.query->IsEmpty() && l.query->ParamByName(l.param).AsString() == typed) continue;
        l.query->Close();
        l.query->ParamByName(l.param).SetAsString(typed);
        l.query->Open();
        if (l.query->IsEmpty()) {
            code.FocusControl();
            host::Consiste::MensErro(msgPadrao.Msg(l.notFoundKey), true);
        }
    }
}

// A header that already has a number keeps it.
void TfrmInvoice::numberNewInvoice() {
    platform::Field& number = cdsInvoice.FieldByName("NRINVOICE");
    if (!host::Consiste::EmptyString(number.AsStringView())) return;
    number.SetAsString(nextFreeNumber());
}

// The number after the highest one in cdsMax, in the stored code form.
std::string TfrmInvoice::nextFreeNumber() { return cot::nextInvoiceNumber(cdsMax.FieldByName("MAX").AsStringView()); }

// ---- sending ----------------------------------------------------------------------------

void TfrmInvoice::sendChanges(platform::ClientDataSet& ds, const char* method, const char* table) {
    if (ds.ChangeCount() <= 0) return;
    const std::string delta = ds.Delta();
    if (unverifiedSends_.count(method) > 0 && settleUnknownOutcome(ds, method, table, delta, std::string())) return;
    host::InvoiceServer& server = netInvoice.AppServer();
    const std::string m = method;
    if (journal_) journal_->sending(cot::journalTagOf(m));
    const host::ServerResult result = m == "SetInvoice" ? server.SetInvoice(delta)
                                      : m == "SetItens" ? server.SetItens(delta)
                                                        : server.SetDadosAdi(delta);
    if (result.outcomeUnknown && settleUnknownOutcome(ds, method, table, delta, result.message)) return;
    host::Consiste::CheckResultServ(result, true, 0);
    ds.MergeChangeLog();
    host::Velmora::AtualizaLocalCache({table});
}

namespace cot {

const std::vector<std::string>& keyFieldsOf(std::string_view method) {
    static const std::vector<std::string> header{"CDFILIAL", "NRINVOICE"};
    static const std::vector<std::string> items{"CDFILIAL", "NRINVOICE", "NRSEQITINVOI"};
    static const std::vector<std::string> messages{"CDFILIAL", "NRINVOICE", "NRDADOADIINV"};
    return method == "SetInvoice" ? header : method == "SetItens" ? items : messages;
}

std::uint8_t journalTagOf(std::string_view method) { return method == "SetInvoice" ? 0 : method == "SetItens" ? 1 : 2; }

}  // namespace cot

namespace {

std::string textAt(const platform::Delta& delta, const platform::DeltaRow& row, std::string_view field) {
    const std::vector<platform::Value>& values = row.after.empty() ? row.before : row.after;
    for (std::size_t c = 0; c < delta.fields.size() && c < values.size(); ++c)
        if (delta.fields[c].name == field)
            if (const auto* t = std::get_if<std::string>(&values[c])) return *t;
    return {};
}

}  // namespace

// The stored rows a sent log may have changed: the headers of its branches, or the items or
// NF messages of its invoice.
platform::Packet TfrmInvoice::storedRowsOf(const char* method, const platform::Delta& delta) {
    if (delta.rows.empty()) throw platform::Error(cot::moduleText("envio_sem_linhas"));
    host::InvoiceServer& server = netInvoice.AppServer();
    const std::string branch = textAt(delta, delta.rows.front(), "CDFILIAL");
    const std::string m = method;
    if (m != "SetInvoice") {
        const std::string number = textAt(delta, delta.rows.front(), "NRINVOICE");
        return platform::Packet::decode(host::Consiste::CheckResultServ(m == "SetItens"
                                                                            ? server.GetItens(branch, number)
                                                                            : server.GetDadosAdi(branch, number),
                                                                        true, 0));
    }
    std::vector<std::string> branches;
    for (const platform::DeltaRow& row : delta.rows) branches.push_back(textAt(delta, row, "CDFILIAL"));
    // Any due date: the log may have changed it.
    const platform::Date first = platform::makeDate(1, 1, 1), last = platform::makeDate(9999, 12, 31);
    return platform::Packet::decode(
        host::Consiste::CheckResultServ(server.GetInvoice(std::string(), std::string(), std::string(),
                                                          rdm::encodePickList(branches), std::string(), first, last),
                                        true, 0));
}

// A send whose outcome is unknown is never repeated blindly: what is stored now says whether
// it was applied. Returns true when it was (the log is merged as after a send), false when
// it was not and `failure` is empty (the caller may send it); raises otherwise, the changes
// left pending.
bool TfrmInvoice::settleUnknownOutcome(platform::ClientDataSet& ds, const char* method, const char* table,
                                       const std::string& delta, const std::string& failure) {
    const std::string lead = failure.empty() ? std::string() : failure + "\n\n";
    cot::SendOutcome outcome = cot::SendOutcome::Undetermined;
    try {
        const platform::Delta sent = platform::Delta::decode(delta);
        outcome = cot::sendOutcome(sent, storedRowsOf(method, sent), cot::keyFieldsOf(method));
    } catch (const std::exception& e) {
        unverifiedSends_.insert(method);
        throw cot::UnknownOutcome(lead + cot::moduleText("envio_nao_verificado", {e.what()}),
                                  cot::SendOutcome::Undetermined, false);
    }
    unverifiedSends_.erase(method);
    switch (outcome) {
    case cot::SendOutcome::Applied:
        ds.MergeChangeLog();
        host::Velmora::AtualizaLocalCache({table});
        return true;
    case cot::SendOutcome::NotApplied:
        if (failure.empty()) return false;
        throw cot::UnknownOutcome(lead + cot::moduleText("envio_nao_gravado"), outcome, true);
    case cot::SendOutcome::Undetermined: break;
    }
    throw cot::UnknownOutcome(lead + cot::moduleText("envio_divergente"), outcome, true);
}

// Confirm's sends: a send of unknown outcome leaves what it did not store pending.
void TfrmInvoice::sendAll() {
    try {
        sendAllLogs();
    } catch (const cot::UnknownOutcome& e) {
        throw platform::Error(std::string(e.what()) +
                              cot::moduleText(e.checked ? "pendente_confirme" : "pendente_verifica"));
    }
}

// Header, items, NF messages, in this order. A refused new header whose number another
// screen stored meanwhile is noted, so that the next Confirm takes the next free number.
void TfrmInvoice::sendAllLogs() {
    try {
        sendChanges(cdsInvoice, "SetInvoice", "INVOICE");
    } catch (const cot::UnknownOutcome&) {
        throw;  // the server was not reached meanwhile: no number to look up
    } catch (const platform::Error& e) {
        if (!newInvoicePending_) throw;
        const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
        const std::string number = cdsInvoice.FieldByName("NRINVOICE").AsString();
        cdsMax.SetData(host::Consiste::CheckResultServ(netInvoice.AppServer().GetMax(branch), true, 0));
        if (numberValue(cdsMax.FieldByName("MAX").AsStringView()) < numberValue(number)) throw;
        numberTaken_ = true;
        // The server's refusal of the key is this: told once, with what to do.
        throw platform::Error(cot::moduleText("numero_usado", {platform::trimmed(number), platform::trimmed(branch)}));
    }
    newInvoicePending_ = false;
    // An invoice with a note keeps the items and NF messages it was made with.
    if (currentHasNote()) return;
    sendChanges(cdsItens, "SetItens", "ITEMINVOICE");
    sendChanges(cdsDadosAdi, "SetDadosAdi", "DADOSADICINV");
}

// Gives the new invoice, its items and NF messages the branch's next free number.
void TfrmInvoice::renumberTakenInvoice() {
    const std::string branch = cdsInvoice.FieldByName("CDFILIAL").AsString();
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, std::string(), [&] {
        cdsMax.SetData(host::Consiste::CheckResultServ(netInvoice.AppServer().GetMax(branch), true, 0));
    });
    const std::string number = nextFreeNumber();
    cdsInvoice.Edit();
    cdsInvoice.FieldByName("NRINVOICE").SetAsString(number);
    cdsInvoice.Post();
    const host::ScreenJournal::Batch durable(journal());
    for (platform::ClientDataSet* rows : {&cdsItens, &cdsDadosAdi}) {
        if (!rows->Active()) continue;
        const platform::ScopedDisableControls quiet(*rows);
        for (rows->First(); !rows->Eof(); rows->Next()) {
            if (rows->FieldByName("NRINVOICE").AsString() == number) continue;
            rows->Edit();
            rows->FieldByName("CDFILIAL").SetAsString(branch);
            rows->FieldByName("NRINVOICE").SetAsString(number);
            rows->Post();
        }
    }
}

// ---- Confirm, Cancel, Delete ------------------------------------------------------------

void TfrmInvoice::sbtConfirmarClick(QObject*) {
    ChecaCabecalho();
    // A header still being typed is posted (with its numbering) so that it is sent too.
    if (platform::isEditing(cdsInvoice)) cdsInvoice.Post();
    // A row being typed is posted; the untouched row a grid added is dropped, as leaving
    // the grid drops it.
    dbgItens->finishRow();
    dbgMensagens->finishRow();
    if (!cdsItens.Active() || cdsItens.IsEmpty()) host::Consiste::MensErro(msgPadrao.Msg("Prod_inf"), true);

    const bool renumber = numberTaken_ && newInvoicePending_;
    if (renumber) renumberTakenInvoice();
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, msgPadrao.Msg("SetInvoice"), [this] { sendAll(); });
    pgcPadrao->setPageEnabled(tshFolhaDados, true);
    mnuFolhaDados->setEnabled(true);
    boEditando = false;
    refreshScreenState();
    host::Application::ShowStatus(
        cot::moduleText("gravada", {platform::trimmed(cdsInvoice.FieldByName("CDFILIAL").AsStringView()),
                                    platform::trimmed(cdsInvoice.FieldByName("NRINVOICE").AsStringView())}));
    if (renumber) {
        numberTaken_ = false;
        platform::dialogs().information(
            cot::moduleText("gravada_com_numero",
                            {platform::trimmed(cdsInvoice.FieldByName("NRINVOICE").AsStringView())}));
    }
}

void TfrmInvoice::sbtCancelarClick(QObject*) {
    if (msgPadrao.ShowMsg("Canc", host::mtConfirmation, host::mbYes | host::mbNo, 0) == platform::mrYes) {
        const std::string before = currentInvoiceKey();
        boEditando = false;
        newInvoicePending_ = false;
        unverifiedSends_.clear();
        numberTaken_ = false;
        if (cdsItens.Active()) cdsItens.CancelUpdates();
        if (cdsDadosAdi.Active()) cdsDadosAdi.CancelUpdates();
        if (cdsInvoice.Active()) cdsInvoice.CancelUpdates();
        reloadWhenCurrentChanged(before);
    }
    refreshScreenState();
}

void TfrmInvoice::sbtExcluirClick(QObject* Sender) {
    const std::string deleted = currentInvoiceKey();
    host::TfrmPadrao::sbtExcluirClick(Sender);
    struct Send {
        platform::ClientDataSet* ds;
        const char* method;
        const char* table;
    };
    const Send sends[] = {{&cdsInvoice, "SetInvoice", "INVOICE"},
                          {&cdsItens, "SetItens", "ITEMINVOICE"},
                          {&cdsDadosAdi, "SetDadosAdi", "DADOSADICINV"}};
    try {
        for (const Send& s : sends) {
            if (!s.ds->Active() || s.ds->ChangeCount() <= 0) continue;
            host::Showavi::UnderShowAvi(host::Showavi::AviServer, msgPadrao.Msg("SetInvoice"),
                                        [&] { sendChanges(*s.ds, s.method, s.table); });
        }
    } catch (const cot::UnknownOutcome& e) {
        // The deletion is not pending afterwards: the screen shows the invoice as loaded.
        unverifiedSends_.clear();
        const std::string before = currentInvoiceKey();
        cdsInvoice.CancelUpdates();
        host::Showavi::DeactiveShowAvi();
        if (!moveToInvoice(deleted)) reloadWhenCurrentChanged(before);
        throw platform::Error(std::string(e.what()) + cot::moduleText(e.checked && e.outcome == cot::SendOutcome::NotApplied
                                                                          ? "exclusao_nao_feita"
                                                                          : "exclusao_incerta"));
    } catch (...) {
        // The invoice whose deletion was refused comes back into the list, current again.
        const std::string before = currentInvoiceKey();
        cdsInvoice.CancelUpdates();
        host::Showavi::DeactiveShowAvi();
        if (!moveToInvoice(deleted)) reloadWhenCurrentChanged(before);
        throw;
    }
    refreshScreenState();
}

// "branch|number|row" of the header's current row; "" when there is none.
std::string TfrmInvoice::currentInvoiceKey() const {
    auto& header = const_cast<platform::ClientDataSet&>(cdsInvoice);
    if (!header.Active() || header.currentRow() < 0) return {};
    return invoiceKeyAt(header.currentRow());
}

std::string TfrmInvoice::invoiceKeyAt(int row) const {
    std::string key;
    cdsInvoice.withRow(row, [&] {
        auto& header = const_cast<platform::ClientDataSet&>(cdsInvoice);
        key = header.FieldByName("CDFILIAL").AsString() + "|" + header.FieldByName("NRINVOICE").AsString() + "|";
    });
    return key + std::to_string(row);
}

bool TfrmInvoice::moveToInvoice(const std::string& key, bool move) {
    const std::string invoice = key.substr(0, key.rfind('|') + 1);
    for (int row = 0; row < cdsInvoice.rowCountShown(); ++row) {
        const std::string at = invoiceKeyAt(row);
        if (at.compare(0, invoice.size(), invoice) != 0) continue;
        if (!move) return true;
        if (row == cdsInvoice.currentRow()) cdsInvoiceAfterScroll(cdsInvoice);
        else cdsInvoice.setRecNo(row + 1);
        return true;
    }
    return false;
}

// Discarding the log can make another invoice current without a scroll: it then becomes
// current as after a move, with its own items and NF messages.
void TfrmInvoice::reloadWhenCurrentChanged(const std::string& keyBefore) {
    if (currentInvoiceKey() != keyBefore) cdsInvoiceAfterScroll(cdsInvoice);
}
