// TfrmDadosGerRel: the base of report dialogs. On top, the group box grbDadosRel with a
// separator and the report panel panRelatorio (for a report's own options); below, the
// button panel with the screen code lblCodTela, the report code lblCodRel, the preview
// (the default button), save-as-PDF and close buttons. rpddPadrao is the report designer
// component: it names the report, asks the dialog for the report's parameter values
// through its BeforeGetQueryParams event, and runs the report for the preview or the PDF.
#pragma once

#include "host/frm_padrao.h"
#include "host/host_export.h"
#include "host/report_designer.h"

#include <QDialog>

#include <string>

class QFrame;

namespace platform {
class TButton;
class TGroupBox;
class TLabel;
class TPanel;
}  // namespace platform

namespace host {

class HOST_EXPORT TfrmDadosGerRel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget* parent = nullptr);
    ~TfrmDadosGerRel() override;

    platform::TGroupBox* grbDadosRel;
    QFrame* bvlSeparador;
    platform::TPanel* panRelatorio;
    platform::TPanel* panBotoes;
    platform::TLabel* lblCodTela;
    platform::TLabel* lblCodRel;
    platform::TButton* sbtVisualizar;  // "Visualizar": the print preview
    platform::TButton* sbtPDF;  // "Salvar PDF"
    platform::TButton* sbtFechar;  // "Fechar"
    TReportDesigner rpddPadrao;

    virtual void FormCreate(QObject* Sender);
    // The base leaves caFree: a closed report dialog is destroyed.
    virtual void FormClose(QObject* Sender, TCloseAction& Action);

    virtual void sbtVisualizarClick(QObject* Sender);  // rpddPadrao.Preview()
    virtual void sbtPDFClick(QObject* Sender);  // rpddPadrao.SaveToPdf()

    void setCaption(const std::string& caption);
    void setScreenCode(const std::string& code);  // lblCodTela
    void setReportCode(const std::string& code);  // lblCodRel and rpddPadrao.ReportName
    std::string ReportCode() const;

    int ShowModal();

protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int result) override;

private:
    bool closing_ = false;
};

}  // namespace host
