// TfrmPadrao: the maintenance-form base, shown as a child window of the host's MDI area.
//
// Frame: the toolbar panel panMenu (eight commands, then print, help and close), the page
// control pgcPadrao with the list page tshFolhaDados (grid dbgPadrao) and the form page
// tshFormulario (panel panFormulario holding the scroll box scbFormulario, client-aligned
// in an AlignLayout so a screen can add top-aligned panels above it), and panNavigator
// with the record navigator dbnPadrao. The maintenance menu mnuManutencao holds the menu
// twins of the commands and the page items; the host's main window shows it in its menu
// bar while the form is active, and its shortcuts work inside the form in any case.
// Opening the form puts the focus in the list.
//
// The commands' own actions (each a virtual routine a screen may replace, running the
// base routine first when it wants it):
//   sbtIncluir   "Incluir": starts a new row in dtsPadrao's dataset (Append).
//   sbtAlterar   "Alterar": puts the current row into edit state, then shows the form page.
//   sbtExcluir   "Excluir": asks "Confirma exclusão?" and deletes the current row, leaving
//                the deletion in the dataset's change log.
//   sbtComando4  "Visualizar": shows the form page of the current row, without editing;
//                Enter or a double click on a line of the list does the same.
//   sbtComando5  "Localizar": a pick list over the list's rows, with the list grid's
//                columns; the picked row becomes current.
//   sbtComando6  "Copiar lista": copies the list grid (titles and shown texts of its
//                columns) to the clipboard as tab-separated lines, for spreadsheets.
//   sbtConfirmar "Confirmar": posts the row being edited.
//   sbtCancelar  "Cancelar": cancels the row being edited.
//   sbtImprimir, sbtAjuda (F1: the screen's help, see screen_help.h), sbtFechar (closes).
// A page switch made by a command runs pgcPadraoChange as the user's switch does.
//
// Closing: when any dataset of the form (dtsPadrao's, and those given to
// RegisterDataSet) holds unsent changes or a row in edit or insert state, the user is
// asked first, before any close step runs; "No" keeps the form open and untouched. Then
// FormClose runs with the action caFree, and the action it leaves decides: caFree
// destroys the form, caHide hides it, caMinimize minimises it, caNone keeps it open.
#pragma once

#include "host/host_export.h"
#include "host/messages.h"

#include <QWidget>

#include <vector>

class QMenu;
class QMdiSubWindow;

namespace platform {
class ClientDataSet;
class DataSource;
class TDBGrid;
class TDBNavigator;
class TLabel;
class TMenuItem;
class TPageControl;
class TPanel;
class TScrollBox;
class TSpeedButton;
class TTabSheet;
}  // namespace platform

namespace host {

class AlignLayout;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class HOST_EXPORT TfrmPadrao : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPadrao(QWidget* parent = nullptr);
    ~TfrmPadrao() override;

    // Toolbar (panMenu; buttons 21 high at top 4; commands at left 4, 26, ... 158).
    platform::TPanel* panMenu;
    platform::TSpeedButton* sbtIncluir = nullptr;
    platform::TSpeedButton* sbtAlterar = nullptr;
    platform::TSpeedButton* sbtExcluir = nullptr;
    platform::TSpeedButton* sbtComando4 = nullptr;
    platform::TSpeedButton* sbtComando5 = nullptr;
    platform::TSpeedButton* sbtComando6 = nullptr;
    platform::TSpeedButton* sbtConfirmar = nullptr;
    platform::TSpeedButton* sbtCancelar = nullptr;
    platform::TSpeedButton* sbtImprimir = nullptr;
    platform::TSpeedButton* sbtAjuda = nullptr;
    platform::TSpeedButton* sbtFechar = nullptr;
    platform::TLabel* lblCodTela;  // the screen code, at the toolbar's right end

    // Maintenance menu and its items.
    QMenu* mnuManutencao;
    platform::TMenuItem* mnuIncluir;
    platform::TMenuItem* mnuAlterar;
    platform::TMenuItem* mnuExcluir;
    platform::TMenuItem* mnuComando4;
    platform::TMenuItem* mnuComando5;
    platform::TMenuItem* mnuComando6;
    platform::TMenuItem* mnuConfirmar;
    platform::TMenuItem* mnuCancelar;
    platform::TMenuItem* mnuFolhaDados;
    platform::TMenuItem* mnuFormulario;
    platform::TMenuItem* mnuImprimir;
    platform::TMenuItem* mnuAjuda;  // F1
    platform::TMenuItem* mnuFechar;

    // Pages.
    platform::TPageControl* pgcPadrao;
    platform::TTabSheet* tshFolhaDados;  // "Folha de Dados"
    platform::TPanel* panFolhaDados;  // holds dbgPadrao
    platform::TDBGrid* dbgPadrao;  // read-only list over dtsPadrao
    platform::TTabSheet* tshFormulario;  // "Formulário"
    platform::TPanel* panFormulario;  // AlignLayout; scbFormulario is client-aligned
    platform::TScrollBox* scbFormulario;

    // Navigator.
    platform::TPanel* panNavigator;
    platform::TDBNavigator* dbnPadrao;

    platform::DataSource* dtsPadrao;  // the screen sets its dataset
    TMessages msgPadrao;

    // Routines. Events of the frame are bound to these; a screen overrides them.
    virtual void FormCreate(QObject* Sender);
    virtual void FormClose(QObject* Sender, TCloseAction& Action);
    virtual void pgcPadraoChange(QObject* Sender);
    virtual void dtsPadraoStateChange(QObject* Sender);
    virtual void sbtIncluirClick(QObject* Sender);
    virtual void sbtAlterarClick(QObject* Sender);
    virtual void sbtExcluirClick(QObject* Sender);
    virtual void sbtComando4Click(QObject* Sender);
    virtual void sbtComando5Click(QObject* Sender);
    virtual void sbtComando6Click(QObject* Sender);
    virtual void sbtConfirmarClick(QObject* Sender);
    virtual void sbtCancelarClick(QObject* Sender);
    virtual void sbtImprimirClick(QObject* Sender);  // base: nothing to print
    virtual void sbtAjudaClick(QObject* Sender);

    // Datasets whose unsent changes the close protects (besides dtsPadrao's).
    void RegisterDataSet(platform::ClientDataSet* ds);
    virtual bool HasPendingChanges() const;

    // Caption and screen code.
    void setCaption(const std::string& caption);
    void setScreenCode(const std::string& code);  // lblCodTela

    // Window. Show adds the form to the host's MDI area (top-level without one) and shows
    // it; RestoreNormal brings a minimised or maximised form back to its normal size.
    // setFormSize sets the outer size of the window, frame included.
    void Show();
    void RestoreNormal();
    bool IsMinimized() const;
    bool IsMaximized() const;
    void setFormSize(int outerWidth, int outerHeight);
    QMdiSubWindow* subWindow() const;
    // Closes as the close button does (the pending-changes question included); false when
    // the form stayed open.
    bool Close();

    // panFormulario's layout: add top-aligned panels above scbFormulario here.
    AlignLayout* FormLayout() const;

    // The designed size (setFormSize's client area), which the MDI area's cascade and tile
    // start from; never smaller than the minimum below.
    QSize sizeHint() const override;
    // Wide enough for the whole toolbar, its buttons and the screen code apart, and high
    // enough for the toolbar, the tabs and the navigator.
    QSize minimumSizeHint() const override;

    // The page currently shown.
    bool OnListPage() const;
    // Shows a page as a command does: the page, then pgcPadraoChange.
    void ShowPage(platform::TTabSheet* page);

protected:
    void closeEvent(QCloseEvent* e) override;
    // Whether a close may go on: with changes pending, the user is asked to discard them.
    virtual bool askBeforeClose();

private:
    void buildToolbar();
    void buildMenu();
    void buildPages();
    void bindEvents();
    void keepToolbarWhole();
    // Checks the menu item of the page shown, and only it.
    void checkShownPage();
    platform::ClientDataSet* headerDataSet() const;
    std::vector<platform::ClientDataSet*> dataSets_;
    QSize outerSize_;
    bool opened_ = false;
};

}  // namespace host
