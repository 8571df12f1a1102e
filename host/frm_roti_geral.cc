/*
 * Builds a modal dialog, with a box for fields beside a column of buttons, and runs its open and
 * close through overridable steps. Showing it calls FormActivate. Both buttons, Esc and the
 * window's close button all end in done(), which asks FormClose for an action before anything is
 * hidden. Calls to these steps are wrapped in platform::guard.
 */
#include "host/frm_roti_geral.h"

#include "host/application.h"
#include "platform/widgets/controls.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QVBoxLayout>

namespace host {

TfrmRotiGeral::TfrmRotiGeral(QWidget* parent)
    : QDialog(parent ? parent : static_cast<QWidget*>(Application::MainForm())) {
    setModal(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    grbDadosRel = new platform::TGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    grbDadosRel->setMinimumSize(200, 60);
    layout->addWidget(grbDadosRel, 0, Qt::AlignTop);

    panBotoes = new platform::TPanel(this);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(4, 8, 4, 4);
    sbtConfirma = new platform::TButton(panBotoes);
    sbtConfirma->setObjectName(QStringLiteral("sbtConfirma"));
    sbtConfirma->setCaption("&Confirmar");
    sbtConfirma->setDefault(true);
    sbtFechar = new platform::TButton(panBotoes);
    sbtFechar->setObjectName(QStringLiteral("sbtFechar"));
    sbtFechar->setCaption("&Fechar");
    lblCodTela = new platform::TLabel(panBotoes);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setBold(true);
    lblCodTela->setAlignment(Qt::AlignCenter);
    buttons->addWidget(sbtConfirma);
    buttons->addWidget(sbtFechar);
    buttons->addStretch(1);
    buttons->addWidget(lblCodTela);
    layout->addWidget(panBotoes);

    // The virtual call is resolved at click time, so a derived dialog's override runs even though
    // the handler is set here, in the base constructor.
    sbtConfirma->OnClick = [this] { sbtConfirmaClick(sbtConfirma); };
    sbtFechar->OnClick = [this] { close(); };
}

TfrmRotiGeral::~TfrmRotiGeral() = default;

void TfrmRotiGeral::FormCreate(QObject* /*Sender*/) {}
void TfrmRotiGeral::FormActivate(QObject* /*Sender*/) {}
void TfrmRotiGeral::FormClose(QObject* /*Sender*/, TCloseAction& Action) { Action = caHide; }

// accept() leads to done(Accepted), so FormClose can still keep a confirmed dialog open.
void TfrmRotiGeral::sbtConfirmaClick(QObject* /*Sender*/) { accept(); }

void TfrmRotiGeral::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }
void TfrmRotiGeral::setScreenCode(const std::string& code) { lblCodTela->setCaption(code); }

int TfrmRotiGeral::ShowModal() { return exec(); }

void TfrmRotiGeral::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    platform::guard([this] { FormActivate(this); });
}

// Every way out (close button, Esc, accept, reject) goes through the close step once.
void TfrmRotiGeral::done(int result) {
    // A nested call made while QDialog::done is running goes straight to the base, so FormClose
    // isn't asked twice for one close.
    if (closing_) {
        QDialog::done(result);
        return;
    }
    TCloseAction action = caHide;
    if (!platform::guard([&] { FormClose(this, action); }) || action == caNone) return;
    closing_ = true;
    QDialog::done(result);
    closing_ = false;
    // Deletion waits for the event loop because exec() or a button handler may still be on the
    // stack.
    if (action == caFree) deleteLater();
    else if (action == caMinimize) showMinimized();
}

void TfrmRotiGeral::closeEvent(QCloseEvent* e) {
    // The event is refused so that Qt doesn't close the window itself; done() decides, and a
    // hidden dialog has nothing to do.
    e->ignore();
    if (isVisible()) done(QDialog::Rejected);
}

}  // namespace host
