// Which commands, pages, lookup buttons and edits the user may use, recomputed from the
// pending-changes flag, the header dataset's state and contents, and what the logged-in
// user's roles allow.
#include "host/btn_pesquisa.h"
#include "host/consiste.h"
#include "host/user_session.h"
#include "invoice/frm_invoice.h"
#include "platform/widgets/controls.h"

#include <QApplication>
#include <QTabBar>

namespace {

// The trimmed text of a header field, or "" when there is no current row.
bool currentFieldFilled(platform::ClientDataSet& ds, const char* field) {
    if (!ds.Active() || ds.currentRow() < 0) return false;
    return !host::Consiste::EmptyString(ds.FieldByName(field).AsStringView());
}

// What the logged-in user's roles allow (everything without a login).
bool mayWrite() { return host::userMay("SetInvoice") && host::userMay("SetItens") && host::userMay("SetDadosAdi"); }
bool mayMakeNote() { return mayWrite() && host::userMay("GetMovIndice") && host::userMay("GeraNF"); }

void enableBoth(QWidget* button, QAction* item, bool enabled) {
    button->setEnabled(enabled);
    item->setEnabled(enabled);
}

}  // namespace

void TfrmInvoice::bindScreenStateEvents() {
    dtsItens->OnStateChange = [this](QObject* sender) { dtsItensStateChange(sender); };
    dtsDadosAdi->OnStateChange = [this](QObject* sender) { dtsDadosAdiStateChange(sender); };
    panEmpresa->OnEnter = [this] { panEmpresaEnter(panEmpresa); };
    dbgItens->OnEnter = [this] { dbgItensEnter(dbgItens); };
    dbgMensagens->OnEnter = [this] { dbgMensagensEnter(dbgMensagens); };
}

// The navigator and the filter replace the current invoice or the whole list, which would
// drop unsent item and NF message changes: both wait until nothing is pending and the
// header is browsing.
void TfrmInvoice::ControlaBotoes() {
    const bool pending = boEditando;
    const bool empty = cdsInvoice.IsEmpty();
    const bool noteIssued = !empty && !pending && currentFieldFilled(cdsInvoice, "NRLANCTONF");
    const bool browsing = !platform::isEditing(cdsInvoice);

    pgcPadrao->setPageEnabled(tshFolhaDados, !pending);
    mnuFolhaDados->setEnabled(!pending);
    enableBoth(sbtIncluir, mnuIncluir, !pending && mayWrite());
    const bool changeable = !pending && !empty && !noteIssued;
    enableBoth(sbtAlterar, mnuAlterar, changeable && mayWrite());
    enableBoth(sbtExcluir, mnuExcluir, changeable && mayWrite());
    btnGerarNF->setEnabled(changeable && mayMakeNote() && btnGerarNF->OnClick);  // waits for its action
    mnuGerarNF->setEnabled(btnGerarNF->isEnabled());
    const bool noteXml = !empty && !pending && noteXmlSaveable(noteIssued) && host::userMay("GetXmlNF");
    enableBoth(btnSalvarXml, mnuSalvarXml, noteXml);
    enableBoth(btnImprimirDanfe, mnuImprimirDanfe, noteXml);
    enableBoth(sbtComando4, mnuComando4, !pending && !empty);
    enableBoth(sbtComando5, mnuComando5, false);
    enableBoth(sbtComando6, mnuComando6, !pending);
    enableBoth(sbtExportar, mnuExportar, !pending && browsing && OnListPage() && cdsInvoice.Active());
    enableBoth(sbtHistorico, mnuHistorico, !OnListPage() && HasStoredInvoiceCurrent() && host::userMay("GetHistorico"));
    enableNoteCommands(pending, empty);
    enableBoth(sbtConfirmar, mnuConfirmar, pending);
    enableBoth(sbtCancelar, mnuCancelar, pending);
    dbnPadrao->setEnabled(!pending && browsing && cdsInvoice.RecordCount() > 0);
}

void TfrmInvoice::dtsPadraoStateChange(QObject* Sender) {
    host::TfrmPadrao::dtsPadraoStateChange(Sender);
    const bool empty = cdsInvoice.IsEmpty();
    pgcPadrao->setPageEnabled(tshFormulario, !empty);
    mnuFormulario->setEnabled(!empty);
    const bool editing = platform::isEditing(dtsPadrao->State());
    enableBoth(sbtFiltro, mnuFiltro, OnListPage() && !boEditando && !editing);
    ControlaBotoes();

    host::Consiste::SetChildEnabled(panFormulario, !currentFieldFilled(cdsInvoice, "NRLANCTONF") && mayWrite());

    btpCliente->setEnabled(editing);
    btpBaixa->setEnabled(editing);
    btpIndice->setEnabled(editing);
    dbnPadrao->setEnabled(!editing && !boEditando && cdsInvoice.Active() && cdsInvoice.RecordCount() > 0);

    // The branch of a numbered invoice cannot change.
    const bool branchFree = !currentFieldFilled(cdsInvoice, "NRINVOICE");
    edtFilial->setEnabled(branchFree);
    btpFilial->setEnabled(branchFree);
    lblFilial->setEnabled(branchFree);
    lblEmpresa->setEnabled(branchFree);
}

void TfrmInvoice::pgcPadraoChange(QObject* Sender) {
    host::TfrmPadrao::pgcPadraoChange(Sender);
    if (OnListPage()) {
        enableBoth(sbtFiltro, mnuFiltro, !boEditando && !platform::isEditing(dtsPadrao->State()));
    } else {
        enableBoth(sbtFiltro, mnuFiltro, false);
        focusFirstFieldToFill();
    }
    dtsPadrao->fireStateChange(dtsPadrao);
    // A form page with nothing to type in (an invoice with its fiscal note) leaves the keys
    // on the page tabs, from which the arrows go back to the list.
    if (!OnListPage() && isVisible() && !tshFormulario->isAncestorOf(QApplication::focusWidget()))
        pgcPadrao->tabBar()->setFocus(Qt::OtherFocusReason);
}

void TfrmInvoice::dtsItensStateChange(QObject*) { ControlaBotoes(); }
void TfrmInvoice::dtsDadosAdiStateChange(QObject*) { ControlaBotoes(); }
void TfrmInvoice::panEmpresaEnter(QObject*) { ControlaBotoes(); }
void TfrmInvoice::dbgItensEnter(QObject*) { ControlaBotoes(); }
void TfrmInvoice::dbgMensagensEnter(QObject*) { ControlaBotoes(); }
