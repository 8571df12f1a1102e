/*
 * Builds the common frame of a report dialog, an area for the report's options above a row of
 * buttons, and controls how it closes. The preview and PDF buttons act on rpddPadrao, whose
 * ReportName is set by setReportCode. The close button and the window's own close both pass
 * through closeEvent into done, which asks FormClose what to do before the dialog ends. Unless
 * FormClose decides otherwise, the form then deletes itself.
 */
#include "host/frm_dados_ger_rel.h"

#include "host/application.h"
#include "platform/widgets/controls.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QVBoxLayout>

namespace host {

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent)
    : QDialog(parent ? parent : static_cast<QWidget*>(Application::MainForm())) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ties the dialog to its layout's size, so the user cannot resize it. With no margins or
    // spacing, the two blocks of 397 by 42 and 397 by 27 make a client area of 397 by 69.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    grbDadosRel = new platform::TGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    grbDadosRel->setFixedSize(397, 42);
    auto* inner = new QVBoxLayout(grbDadosRel);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->setSpacing(2);
    bvlSeparador = new QFrame(grbDadosRel);
    bvlSeparador->setObjectName(QStringLiteral("bvlSeparador"));
    bvlSeparador->setFrameShape(QFrame::HLine);
    bvlSeparador->setFrameShadow(QFrame::Sunken);
    panRelatorio = new platform::TPanel(grbDadosRel);
    panRelatorio->setObjectName(QStringLiteral("panRelatorio"));
    inner->addWidget(bvlSeparador);
    // The stretch of 1 gives the panel the height that the separator line leaves.
    inner->addWidget(panRelatorio, 1);
    layout->addWidget(grbDadosRel);

    panBotoes = new platform::TPanel(this);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    panBotoes->setFixedSize(397, 27);
    auto* buttons = new QHBoxLayout(panBotoes);
    buttons->setContentsMargins(4, 2, 4, 2);
    lblCodTela = new platform::TLabel(panBotoes);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setBold(true);
    lblCodRel = new platform::TLabel(panBotoes);
    lblCodRel->setObjectName(QStringLiteral("lblCodRel"));
    sbtVisualizar = new platform::TButton(panBotoes);
    sbtVisualizar->setObjectName(QStringLiteral("sbtVisualizar"));
    sbtVisualizar->setCaption("&Visualizar");
    sbtVisualizar->setDefault(true);
    sbtPDF = new platform::TButton(panBotoes);
    sbtPDF->setObjectName(QStringLiteral("sbtPDF"));
    sbtPDF->setCaption("Salvar &PDF");
    sbtFechar = new platform::TButton(panBotoes);
    sbtFechar->setObjectName(QStringLiteral("sbtFechar"));
    sbtFechar->setCaption("&Fechar");
    buttons->addWidget(lblCodTela);
    buttons->addSpacing(12);
    buttons->addWidget(lblCodRel);
    buttons->addStretch(1);
    buttons->addWidget(sbtVisualizar);
    buttons->addWidget(sbtPDF);
    buttons->addWidget(sbtFechar);
    layout->addWidget(panBotoes);

    sbtVisualizar->OnClick = [this] { sbtVisualizarClick(sbtVisualizar); };
    sbtPDF->OnClick = [this] { sbtPDFClick(sbtPDF); };
    // Goes through close(), so this button follows the same path as the window's close box.
    sbtFechar->OnClick = [this] { close(); };
}

void TfrmDadosGerRel::sbtVisualizarClick(QObject* /*Sender*/) { rpddPadrao.Preview(); }

void TfrmDadosGerRel::sbtPDFClick(QObject* /*Sender*/) { rpddPadrao.SaveToPdf(); }

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

void TfrmDadosGerRel::FormCreate(QObject* /*Sender*/) {}
void TfrmDadosGerRel::FormClose(QObject* /*Sender*/, TCloseAction& Action) { Action = caFree; }

void TfrmDadosGerRel::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }
void TfrmDadosGerRel::setScreenCode(const std::string& code) { lblCodTela->setCaption(code); }

void TfrmDadosGerRel::setReportCode(const std::string& code) {
    lblCodRel->setCaption(code);
    // The report's name is the stored value that ReportCode reads back; the label only displays
    // it.
    rpddPadrao.ReportName = code;
}

std::string TfrmDadosGerRel::ReportCode() const { return rpddPadrao.ReportName; }

int TfrmDadosGerRel::ShowModal() { return exec(); }

void TfrmDadosGerRel::done(int result) {
    // A nested call made while QDialog::done runs goes straight to the base class, so FormClose is
    // not asked twice for one close.
    if (closing_) {
        QDialog::done(result);
        return;
    }
    TCloseAction action = caFree;
    // A false from the guard, or caNone set by FormClose, leaves the dialog open and its modal
    // loop running.
    if (!platform::guard([&] { FormClose(this, action); }) || action == caNone) return;
    closing_ = true;
    QDialog::done(result);
    closing_ = false;
    // Deletion waits for the event loop because exec() and the button's handler may still be
    // running on this object. Callers must not keep the pointer after a caFree close.
    if (action == caFree) deleteLater();
}

void TfrmDadosGerRel::closeEvent(QCloseEvent* e) {
    // The event itself is refused and done decides, which lets FormClose keep the window open. A
    // dialog already hidden is left alone.
    e->ignore();
    if (isVisible()) done(QDialog::Rejected);
}

}  // namespace host
