/*
 * Runs the dialog that chooses which invoices the invoice screen lists. The criteria live in
 * Filtro, which outlasts each opening: activation copies it to the controls, and confirming checks
 * the controls, copies them back and asks the server for a new list. The picked clients and
 * branches are the exception, since the pick buttons change them in Filtro at once. Errors leave
 * by exception, so a failed step stops the ones after it and the dialog is not accepted.
 */
#include "filter/frm_filtro_invoice.h"

#include "filter/filter_messages.h"
#include "filter/filter_queries.h"
#include "host/btn_pesquisa.h"
#include "host/consiste.h"
#include "host/pesquisa.h"
#include "host/showavi.h"
#include "invoice/cli_cot06000.h"
#include "invoice/display_text.h"
#include "invoice/frm_invoice.h"
#include "invoice/query_factory.h"
#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "platform/data/today.h"
#include "platform/widgets/controls.h"
#include "proto/pick_list.h"

#include <functional>
#include <map>

namespace {

// kTodos marks a criterion that takes all clients or all branches; when the kept list is to be
// used the flag is empty. kSim and kNao are the two values of IdGerNF.
constexpr char kTodos = 'T';
constexpr char kSim = 'S';
constexpr char kNao = 'N';

// The names of a kept list's codes as its pick list shows them (a code no longer in the
// table shows as itself), the query opened when the pick has not opened it yet.
std::vector<std::string> pickedNames(host::TADOIBQuery& query, const char* keyField,
                                     const std::function<std::string(platform::ClientDataSet&)>& nameOf,
                                     const std::string& list) {
    std::vector<std::string> codes;
    try {
        codes = rdm::decodePickList(list);
    } catch (const rdm::PickListError&) {
        return {list};  // never written by the pick; shown as it is
    }
    if (codes.empty()) return {};
    if (!query.Active()) query.Open();
    platform::ClientDataSet& rows = query.Query();
    std::map<std::string, std::string> names;
    // Maps each code to its display name in one pass over the rows. If a code occurred twice,
    // emplace would keep the first name.
    for (int r = 0; r < rows.rowCountShown(); ++r)
        rows.withRow(r, [&] { names.emplace(rows.FieldByName(keyField).AsString(), nameOf(rows)); });
    // Names replace the codes in place, so the text follows the order of the kept list and not
    // that of the query.
    for (std::string& code : codes)
        if (auto it = names.find(code); it != names.end()) code = it->second;
    return codes;
}

// The whole text as the label's tooltip, the label itself cut with "…" to its width.
void showLine(platform::TLabel& label, const std::string& text, bool inUse) {
    const QString whole = QString::fromStdString(text);
    // The text is cut for the width the label has now, so a label that changes its width needs
    // another call.
    label.setText(label.fontMetrics().elidedText(whole, Qt::ElideRight, label.width()));
    label.setToolTip(whole);
    label.setEnabled(inUse);
}

// A one-letter flag (built from its letter: no -Wrestrict false alarm in Release).
std::string flag(char letter) { return std::string(1, letter); }

// Moves the focus to the control at fault, then reports the key's text and aborts.
[[noreturn]] void failAt(QWidget* control, const host::TMessages& messages, const char* key) {
    // Has to come before MensErro, which leaves by exception.
    control->setFocus(Qt::OtherFocusReason);
    host::Consiste::MensErro(messages.Msg(key), true);
    throw platform::Abort();  // MensErro with abort set never returns
}

}  // namespace

// The order of the last three calls matters: wireHandlers joins the buttons to the data sources,
// so both have to exist by then.
TfrmFiltroInvoice::TfrmFiltroInvoice(QWidget* parent) : host::TfrmRotiGeral(parent) {
    setObjectName("frmFiltroInvoice");
    QFont designFont = font();  // laid out for 8-point text
    designFont.setPointSize(8);
    setFont(designFont);
    setCaption("Filtro");
    setScreenCode("COT06002");
    msgPadrao.Messages = cot::filterMessageLines();
    // The pick titles are kept apart from the main list, which does not hold their keys.
    msgPadrao.Fallbacks = cot::filterPickTitleLines();
    createQueries();
    buildLayout();
    wireHandlers();
}

// The data sources are children of the dialog and are deleted by its QObject base, after the
// dialog's own members are gone. Detaching them here keeps them from pointing to a dataset that
// was freed before them.
TfrmFiltroInvoice::~TfrmFiltroInvoice() {
    dtsFilial->setDataSet(nullptr);
    dtsCliente->setDataSet(nullptr);
}

// Creates the queries and joins each to its data source. They are opened later, by a pick button
// or by pickedNames when it first needs names.
void TfrmFiltroInvoice::createQueries() {
    adqFilial = cot::makeQuery(cot::adqFilialDef());
    adqCliente = cot::makeQuery(cot::adqClienteDef());
    dtsFilial = new platform::DataSource(this);
    dtsFilial->setObjectName("dtsFilial");
    dtsFilial->setDataSet(&adqFilial->Query());
    dtsCliente = new platform::DataSource(this);
    dtsCliente->setObjectName("dtsCliente");
    dtsCliente->setDataSet(&adqCliente->Query());
    // The handler captures the dialog, so the query must not be used after the dialog is gone.
    adqCliente->FieldByName("NRINSJURCLIE").OnGetText = [this](const platform::Field& f, bool d) {
        return adqClienteNRINSJURCLIEGetText(f, d);
    };
}

void TfrmFiltroInvoice::wireHandlers() {
    btpCliente->DataSource = dtsCliente;
    btpFilial->DataSource = dtsFilial;
    rbtTCliente->OnClick = [this] { rbtTClienteClick(rbtTCliente); };
    rbtListaClie->OnClick = [this] { rbtListaClieClick(rbtListaClie); };
    rbtTFilial->OnClick = [this] { rbtTFilialClick(rbtTFilial); };
    rbtListaFil->OnClick = [this] { rbtListaFilClick(rbtListaFil); };
    btpCliente->OnClick = [this](host::TBtnPesquisa& b) { btpClienteClick(&b); };
    btpFilial->OnClick = [this](host::TBtnPesquisa& b) { btpFilialClick(&b); };
    depVencIni->OnExit = [this] { depVencIniExit(depVencIni); };
    depVencFim->OnExit = [this] { depVencFimExit(depVencFim); };
}

void TfrmFiltroInvoice::FormCreate(QObject* Sender) {
    host::TfrmRotiGeral::FormCreate(Sender);
    const platform::Date now = platform::today();
    // The starting criteria: no for IdGerNF, all clients, all branches, and due dates from today
    // to today. The values are given by position and depend on the order of the fields in TFiltro.
    Filtro = TFiltro{flag(kNao), std::string(), flag(kTodos), std::string(), flag(kTodos), now, now};
}

// Sets the controls from Filtro, so choices that were left unconfirmed at the last closing do not
// come back. The pick buttons are enabled here directly and do not depend on a click handler being
// run.
void TfrmFiltroInvoice::FormActivate(QObject* Sender) {
    host::TfrmRotiGeral::FormActivate(Sender);
    update();
    (Filtro.IdGerNF == flag(kSim) ? rbtSim : rbtNao)->setChecked(true);
    const bool allClients = Filtro.IdTCliente == flag(kTodos);
    (allClients ? rbtTCliente : rbtListaClie)->setChecked(true);
    btpCliente->setEnabled(!allClients);
    const bool allBranches = Filtro.IdTFilial == flag(kTodos);
    (allBranches ? rbtTFilial : rbtListaFil)->setChecked(true);
    btpFilial->setEnabled(!allBranches);
    depVencIni->SetDate(Filtro.DtVencIni);
    depVencFim->SetDate(Filtro.DtVencFim);
    // Comes last because it reads the radio buttons to decide whether each line is enabled.
    showKeptLists();
}

void TfrmFiltroInvoice::showKeptLists() {
    const auto clientName = [](platform::ClientDataSet& row) {
        return std::string(platform::trimmed(row.FieldByName("NMFANTCLIE").AsString()));
    };
    // Branches show the code before the name, as in "0001 MATRIZ"; clients show the name alone.
    const auto branchName = [](platform::ClientDataSet& row) {
        return row.FieldByName("CDFILIAL").AsString() + " " +
               std::string(platform::trimmed(row.FieldByName("NMFILIAL").AsString()));
    };
    showLine(*lblListaClie, cot::keptClientsText(pickedNames(*adqCliente, "CDCLIENTE", clientName, Filtro.ListaClie)),
             rbtListaClie->isChecked());
    showLine(*lblListaFil, cot::keptBranchesText(pickedNames(*adqFilial, "CDFILIAL", branchName, Filtro.ListaFil)),
             rbtListaFil->isChecked());
}

// The dialog hides and keeps its criteria for the next opening.
void TfrmFiltroInvoice::FormClose(QObject* /*Sender*/, host::TCloseAction& Action) { Action = host::caHide; }

// Only the controls change. The picked clients stay in Filtro until the dialog is confirmed, so
// going back to the list option finds them again.
void TfrmFiltroInvoice::rbtTClienteClick(QObject*) {
    btpCliente->setEnabled(false);
    lblListaClie->setEnabled(false);
}
void TfrmFiltroInvoice::rbtListaClieClick(QObject*) {
    btpCliente->setEnabled(true);
    lblListaClie->setEnabled(true);
}
// As with the clients, the kept branches are not cleared here.
void TfrmFiltroInvoice::rbtTFilialClick(QObject*) {
    btpFilial->setEnabled(false);
    lblListaFil->setEnabled(false);
}
void TfrmFiltroInvoice::rbtListaFilClick(QObject*) {
    btpFilial->setEnabled(true);
    lblListaFil->setEnabled(true);
}

// The picks write straight into the kept lists; a cancelled pick leaves them as they were.
void TfrmFiltroInvoice::btpClienteClick(QObject*) {
    // Closing first makes the query read the table again, so the pick offers clients registered
    // since the last opening.
    adqCliente->Close();
    adqCliente->Open();
    // Title and empty-list text travel in one string: "Cliente|Não há cliente cadastrado."
    const std::string titles = msgPadrao.Msg("Cliente") + "|" + msgPadrao.Msg("not_cli");
    host::Pesqlista::PesquisaLista(dtsCliente, "CDCLIENTE", titles, false, Filtro.ListaClie);
    showKeptLists();
}

void TfrmFiltroInvoice::btpFilialClick(QObject*) {
    adqFilial->Close();
    adqFilial->Open();
    // Here the empty-list text comes from the main messages, where not_fil is "Filial não
    // cadastrada."
    const std::string titles = msgPadrao.Msg("Filial") + "|" + msgPadrao.Msg("not_fil");
    host::Pesqlista::PesquisaLista(dtsFilial, "CDFILIAL", titles, false, Filtro.ListaFil);
    showKeptLists();
}

// Checks the date when the field is left; checkCriteria repeats the check on confirming.
void TfrmFiltroInvoice::depVencIniExit(QObject*) { depVencIni->CheckValidDate(); }
void TfrmFiltroInvoice::depVencFimExit(QObject*) { depVencFim->CheckValidDate(); }

// Checking comes first and changes nothing in Filtro. The dialog is accepted only after the new
// list is loaded; if the call throws, it stays open with its criteria kept.
void TfrmFiltroInvoice::sbtConfirmaClick(QObject* /*Sender*/) {
    checkCriteria();
    takeCriteria();
    replaceInvoiceList();
    accept();
}

// Stops at the first fault, in the order dates, clients, branches. An empty date is tested before
// its validity so that it gets its own message.
void TfrmFiltroInvoice::checkCriteria() {
    if (host::Consiste::EmptyString(depVencIni->Text())) failAt(depVencIni, msgPadrao, "dtini");
    depVencIni->CheckValidDate();
    if (host::Consiste::EmptyString(depVencFim->Text())) failAt(depVencFim, msgPadrao, "dtfim");
    depVencFim->CheckValidDate();
    // GetDate is dereferenced without a test, which relies on the checks above. Equal dates pass,
    // so a range of one day is allowed.
    if (depVencFim->GetDate()->days < depVencIni->GetDate()->days) failAt(depVencIni, msgPadrao, "dterr");
    // Choosing the list option without picking anyone is refused, for otherwise the server would
    // get neither the all flag nor a list.
    if (rbtListaClie->isChecked() && Filtro.ListaClie.empty()) failAt(rbtTCliente, msgPadrao, "lst_cli");
    if (rbtListaFil->isChecked() && Filtro.ListaFil.empty()) failAt(rbtTFilial, msgPadrao, "lst_fil");
}

// The criteria are kept before the server is asked: a failed call keeps them too.
void TfrmFiltroInvoice::takeCriteria() {
    Filtro.IdGerNF = flag(rbtSim->isChecked() ? kSim : kNao);
    // Flag and list exclude each other: all clients sets T and empties the list, while the list
    // option empties the flag and leaves the picked codes as they are.
    if (rbtTCliente->isChecked()) {
        Filtro.IdTCliente = flag(kTodos);
        Filtro.ListaClie.clear();
    } else {
        Filtro.IdTCliente.clear();
    }
    if (rbtTFilial->isChecked()) {
        Filtro.IdTFilial = flag(kTodos);
        Filtro.ListaFil.clear();
    } else {
        Filtro.IdTFilial.clear();
    }
    // Needs checkCriteria to have passed, as both dates are dereferenced without a test.
    Filtro.DtVencIni = *depVencIni->GetDate();
    Filtro.DtVencFim = *depVencFim->GetDate();
}

void TfrmFiltroInvoice::replaceInvoiceList() {
    // The result goes into the invoice screen's own dataset, through that screen's connection, so
    // the screen has to exist before the server is called.
    if (!boIdCriado || !frmInvoice) throw platform::Error("A tela de invoices não está aberta.");
    TfrmInvoice& screen = *frmInvoice;
    host::Showavi::UnderShowAvi(host::Showavi::AviServer, [&] {
        host::ServerResult result =
            screen.netInvoice.AppServer().GetInvoice(Filtro.IdGerNF, Filtro.ListaClie, Filtro.IdTCliente, Filtro.ListaFil,
                                                     Filtro.IdTFilial, Filtro.DtVencIni, Filtro.DtVencFim);
        // SetData is reached only if CheckResultServ returns; an exception there leaves the rows
        // on the screen as they were.
        screen.cdsInvoice.SetData(host::Consiste::CheckResultServ(std::move(result), true, 0));
    });
}

// The second argument is ignored, so the inscription has the same text in either case.
std::string TfrmFiltroInvoice::adqClienteNRINSJURCLIEGetText(const platform::Field& Sender, bool) {
    return cot::inscriptionText(Sender);
}
