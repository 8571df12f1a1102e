// TfrmRotiGeral: the base of modal routine dialogs (e.g. a list filter). The group box
// grbDadosRel on the left holds the dialog's fields; the button panel on the right holds
// the confirm button sbtConfirma, the close button sbtFechar and the screen code
// lblCodTela. Esc and sbtFechar close without confirming. The dialog's size follows
// grbDadosRel's size, which the screen sets with setFixedSize (its controls are placed
// by position inside it).
#pragma once

#include "host/frm_padrao.h"
#include "host/host_export.h"
#include "host/messages.h"

#include <QDialog>

#include <string>

namespace platform {
class TButton;
class TGroupBox;
class TLabel;
class TPanel;
}  // namespace platform

namespace host {

class HOST_EXPORT TfrmRotiGeral : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRotiGeral(QWidget* parent = nullptr);
    ~TfrmRotiGeral() override;

    platform::TGroupBox* grbDadosRel;
    platform::TPanel* panBotoes;
    platform::TButton* sbtConfirma;  // "Confirmar"; its click runs sbtConfirmaClick
    platform::TButton* sbtFechar;  // "Fechar"
    platform::TLabel* lblCodTela;
    TMessages msgPadrao;

    // Creation step (run by Application::CreateForm); activation (each time the dialog is
    // shown); close step, whose action decides what happens (the base leaves caHide: the
    // dialog hides and keeps its state). A raising FormClose keeps the dialog open.
    virtual void FormCreate(QObject* Sender);
    virtual void FormActivate(QObject* Sender);
    virtual void FormClose(QObject* Sender, TCloseAction& Action);
    // Confirm; the base closes the dialog with the result Accepted.
    virtual void sbtConfirmaClick(QObject* Sender);

    void setCaption(const std::string& caption);
    void setScreenCode(const std::string& code);

    // Shows the dialog modally over the host's main window; returns the dialog result.
    int ShowModal();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int result) override;

private:
    bool closing_ = false;
};

}  // namespace host
