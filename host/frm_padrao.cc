/*
 * Builds the common frame of a maintenance screen and runs its behaviour: a toolbar, a menu, a
 * list page, a form page and a navigator around one data source. The constructor creates the
 * pieces, lays them out and then binds the events, so that a command's button and menu item call
 * the same routine on the header dataset. State changes of the data source come back to
 * dtsPadraoStateChange, which decides which commands are enabled. Closing passes through
 * closeEvent, which asks about pending changes and lets FormClose choose the action. The window
 * methods act on the MDI subwindow when there is one, else on the form itself.
 */
#include "host/frm_padrao.h"

#include "host/align_layout.h"
#include "host/application.h"
#include "host/glyphs.h"
#include "host/list_export.h"
#include "host/pesquisa.h"
#include "host/screen_help.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"

#include <QAbstractItemView>
#include <QActionEvent>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace host {
namespace {

constexpr int kToolbarHeight = 28;
constexpr int kNavigatorHeight = 37;
constexpr int kButtonTop = 4;
constexpr int kButtonSize = 21;

// Null, closed and empty datasets all count as having no rows, so callers need no null test of
// their own.
bool hasRows(const platform::ClientDataSet* ds) { return ds && ds->Active() && ds->rowCountShown() > 0; }

// Disabling the menu item also silences its shortcut, so Ctrl+F does nothing while the confirm
// command is off.
void setCommand(platform::TSpeedButton* b, platform::TMenuItem* m, bool enabled) {
    b->setEnabled(enabled);
    m->setEnabled(enabled);
}

// Keeps the screen code at the toolbar's right end and gives the form every action of its
// menu, so that shortcuts work inside the form with or without the host's menu bar.
// It holds the pieces it needs, not the form, so that events arriving while the form is
// being destroyed touch nothing that is gone.
class FrameWatcher : public QObject {
public:
    // Parented to the form, which therefore frees it; the filters only watch the toolbar and the
    // menu and own neither.
    FrameWatcher(QWidget* form, QWidget* toolbar, QLabel* code, QMenu* menu)
        : QObject(form), form_(form), toolbar_(toolbar), code_(code), menu_(menu) {
        toolbar->installEventFilter(this);
        menu->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == toolbar_ && e->type() == QEvent::Resize) placeCode(toolbar_, code_);
        if (watched == menu_ && e->type() == QEvent::ActionAdded) {
            QAction* a = static_cast<QActionEvent*>(e)->action();
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            form_->addAction(a);
        }
        // False lets the event go on to its widget; the watcher only reacts and never swallows
        // anything.
        return false;
    }
    static void placeCode(QWidget* toolbar, QLabel* code) {
        // The label is fitted to its text first, because the position depends on its size: on a
        // toolbar 910 wide, a label of 60 by 14 goes to x = 842, y = 7.
        code->adjustSize();
        code->move(toolbar->width() - code->width() - 8, (kToolbarHeight - code->height()) / 2);
    }

private:
    QWidget* form_;
    QWidget* toolbar_;
    QLabel* code_;
    QMenu* menu_;
};

}  // namespace

// The order of the steps matters: buildMenu hands the toolbar and the code label to its watcher,
// the grid and the navigator need dtsPadrao, and bindEvents needs every control to exist.
TfrmPadrao::TfrmPadrao(QWidget* parent) : QWidget(parent) {
    dtsPadrao = new platform::DataSource(this);
    setWindowIcon(glyphs::icon(glyphs::Glyph::App));
    buildToolbar();
    buildMenu();
    buildPages();

    panNavigator = new platform::TPanel(this);
    panNavigator->setObjectName(QStringLiteral("panNavigator"));
    panNavigator->resize(910, kNavigatorHeight);
    dbnPadrao = new platform::TDBNavigator(panNavigator);
    dbnPadrao->setObjectName(QStringLiteral("dbnPadrao"));
    dbnPadrao->setDataSource(dtsPadrao);
    dbnPadrao->adjustSize();
    dbnPadrao->move(4, (kNavigatorHeight - dbnPadrao->height()) / 2);

    // The toolbar and the navigator keep the heights given by their resize calls, so the pages
    // take all extra height when the form grows.
    auto* frame = new AlignLayout(this);
    frame->add(panMenu, alTop);
    frame->add(panNavigator, alBottom);
    frame->add(pgcPadrao, alClient);

    bindEvents();
    // The starting size adds up the three parts: 28 + 502 + 37 gives a height of 567.
    resize(910, kToolbarHeight + 502 + kNavigatorHeight);
}

TfrmPadrao::~TfrmPadrao() = default;

void TfrmPadrao::buildToolbar() {
    panMenu = new platform::TPanel(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->resize(910, kToolbarHeight);
    struct CommandDef {
        platform::TSpeedButton** button;
        const char* name;
        const char* hint;
        glyphs::Glyph glyph;
    };
    // Each entry holds the address of a member pointer, so one loop can create the button and
    // store it in its member. The order here is the order on the toolbar.
    const CommandDef commands[] = {
        {&sbtIncluir, "sbtIncluir", "Incluir", glyphs::Glyph::New},
        {&sbtAlterar, "sbtAlterar", "Alterar", glyphs::Glyph::Edit},
        {&sbtExcluir, "sbtExcluir", "Excluir", glyphs::Glyph::Delete},
        {&sbtComando4, "sbtComando4", "Visualizar", glyphs::Glyph::View},
        {&sbtComando5, "sbtComando5", "Localizar", glyphs::Glyph::Find},
        {&sbtComando6, "sbtComando6", "Copiar lista", glyphs::Glyph::Copy},
        {&sbtConfirmar, "sbtConfirmar", "Confirmar", glyphs::Glyph::Confirm},
        {&sbtCancelar, "sbtCancelar", "Cancelar", glyphs::Glyph::Cancel},
        {&sbtImprimir, "sbtImprimir", "Imprimir", glyphs::Glyph::Print},
        {&sbtAjuda, "sbtAjuda", "Ajuda", glyphs::Glyph::Help},
        {&sbtFechar, "sbtFechar", "Fechar", glyphs::Glyph::Close},
    };
    // Buttons are 22 pixels apart: the first is at 4, the second at 26, and sbtCancelar, the
    // eighth, at 158. With the extra gap sbtImprimir comes at 188 - 4 = 184.
    int left = 4;
    for (const CommandDef& s : commands) {
        auto* b = new platform::TSpeedButton(panMenu);
        b->setObjectName(QLatin1String(s.name));
        b->setHint(s.hint);
        b->setIcon(glyphs::icon(s.glyph));
        b->setGeometry(left, kButtonTop, kButtonSize, kButtonSize);
        *s.button = b;
        left += kButtonSize + 1;
        if (s.button == &sbtCancelar) left += 4;  // print, help and close after a gap
    }
    lblCodTela = new platform::TLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setBold(true);
}

void TfrmPadrao::buildMenu() {
    mnuManutencao = new QMenu(QStringLiteral("&Manutenção"), this);
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    // Has to exist before the first item is added: the watcher learns of items through their
    // ActionAdded events, and one added earlier would not reach the form.
    new FrameWatcher(this, panMenu, lblCodTela, mnuManutencao);
    // Each letter marks one item only ("v" is left to the screens' filter item), and a
    // shortcut repeats the letter of its item (Ctrl+I, Ctrl+F); the help
    // lists these captions, letters, shortcuts and hints as they stand.
    auto item = [&](platform::TMenuItem*& m, const char* name, const char* caption, const char* hint) {
        m = new platform::TMenuItem(caption, this);
        m->setObjectName(QLatin1String(name));
        m->setHint(hint);
        // Raises the event on which FrameWatcher adds the same action to the form. A shortcut set
        // after this still works, since both hold one action object.
        mnuManutencao->addAction(m);
    };
    item(mnuIncluir, "mnuIncluir", "&Incluir", "Inicia um registro novo.");
    mnuIncluir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    item(mnuAlterar, "mnuAlterar", "&Alterar", "Altera o registro atual.");
    item(mnuExcluir, "mnuExcluir", "&Excluir", "Exclui o registro atual, depois de perguntar.");
    item(mnuComando4, "mnuComando4", "Vi&sualizar",
         "Mostra o formulário do registro atual (também Enter ou duplo clique numa linha da lista).");
    item(mnuComando5, "mnuComando5", "&Localizar", "Escolhe um registro da lista numa pesquisa.");
    item(mnuComando6, "mnuComando6", "C&opiar lista", "Copia a lista para a área de transferência, para planilhas.");
    item(mnuConfirmar, "mnuConfirmar", "Con&firmar", "Grava as alterações.");
    mnuConfirmar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    item(mnuCancelar, "mnuCancelar", "&Cancelar", "Desfaz as alterações, depois de perguntar.");
    mnuManutencao->addSeparator();
    item(mnuFolhaDados, "mnuFolhaDados", "Folha de &Dados", "Mostra a lista.");
    item(mnuFormulario, "mnuFormulario", "Fo&rmulário", "Mostra o formulário do registro atual.");
    // These two items double as page indicators; checkShownPage keeps exactly one of them checked.
    mnuFolhaDados->setCheckable(true);
    mnuFormulario->setCheckable(true);
    mnuManutencao->addSeparator();
    item(mnuImprimir, "mnuImprimir", "Im&primir", "Imprime o registro atual.");
    item(mnuAjuda, "mnuAjuda", "A&juda", "Mostra a ajuda desta tela.");
    mnuAjuda->setShortcut(QKeySequence(Qt::Key_F1));
    item(mnuFechar, "mnuFechar", "Fec&har", "Fecha a tela.");
}

void TfrmPadrao::buildPages() {
    pgcPadrao = new platform::TPageControl(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    pgcPadrao->resize(910, 502);

    tshFolhaDados = pgcPadrao->addPage("Folha de Dados");
    tshFolhaDados->setObjectName(QStringLiteral("tshFolhaDados"));
    auto* listLayout = new QVBoxLayout(tshFolhaDados);
    listLayout->setContentsMargins(0, 0, 0, 0);
    panFolhaDados = new platform::TPanel(tshFolhaDados);
    panFolhaDados->setObjectName(QStringLiteral("panFolhaDados"));
    listLayout->addWidget(panFolhaDados);
    auto* gridLayout = new QVBoxLayout(panFolhaDados);
    gridLayout->setContentsMargins(3, 3, 3, 3);
    dbgPadrao = new platform::TDBGrid(panFolhaDados);
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    // The grid and the navigator share dtsPadrao, so attaching a dataset to it serves both at
    // once.
    dbgPadrao->setDataSource(dtsPadrao);
    dbgPadrao->setReadOnly(true);
    dbgPadrao->setSelectionBehavior(QAbstractItemView::SelectRows);  // the current line stands out whole
    gridLayout->addWidget(dbgPadrao);

    tshFormulario = pgcPadrao->addPage("Formulário");
    tshFormulario->setObjectName(QStringLiteral("tshFormulario"));
    auto* formLayout = new QVBoxLayout(tshFormulario);
    formLayout->setContentsMargins(0, 0, 0, 0);
    panFormulario = new platform::TPanel(tshFormulario);
    panFormulario->setObjectName(QStringLiteral("panFormulario"));
    formLayout->addWidget(panFormulario);
    // An AlignLayout here lets a screen, through FormLayout, stack panels of its own above or
    // below the scroll box, which keeps what is left.
    auto* align = new AlignLayout(panFormulario);
    align->setContentsMargins(3, 3, 3, 3);
    scbFormulario = new platform::TScrollBox(panFormulario);
    scbFormulario->setObjectName(QStringLiteral("scbFormulario"));
    align->add(scbFormulario, alClient);
}

void TfrmPadrao::bindEvents() {
    auto bind = [this](platform::TSpeedButton* b, platform::TMenuItem* m, void (TfrmPadrao::*routine)(QObject*)) {
        // The control itself is passed as the sender, so a routine can tell a button click from a
        // menu choice. A call through a pointer to member still reaches a derived screen's
        // override when the routine is virtual.
        b->OnClick = [this, b, routine] { (this->*routine)(b); };
        if (m) m->OnClick = [this, m, routine] { (this->*routine)(m); };
    };
    bind(sbtIncluir, mnuIncluir, &TfrmPadrao::sbtIncluirClick);
    bind(sbtAlterar, mnuAlterar, &TfrmPadrao::sbtAlterarClick);
    bind(sbtExcluir, mnuExcluir, &TfrmPadrao::sbtExcluirClick);
    bind(sbtComando4, mnuComando4, &TfrmPadrao::sbtComando4Click);
    bind(sbtComando5, mnuComando5, &TfrmPadrao::sbtComando5Click);
    bind(sbtComando6, mnuComando6, &TfrmPadrao::sbtComando6Click);
    bind(sbtConfirmar, mnuConfirmar, &TfrmPadrao::sbtConfirmarClick);
    bind(sbtCancelar, mnuCancelar, &TfrmPadrao::sbtCancelarClick);
    bind(sbtImprimir, mnuImprimir, &TfrmPadrao::sbtImprimirClick);
    // Enter or a double click on a line of the list opens its form page, as "Visualizar" does.
    dbgPadrao->OnOpenRow = [this] { sbtComando4->Click(); };
    bind(sbtAjuda, mnuAjuda, &TfrmPadrao::sbtAjudaClick);
    // Calls this class's Close, not QWidget::close, so that the surrounding subwindow closes along
    // with the form.
    sbtFechar->OnClick = [this] { Close(); };
    mnuFechar->OnClick = [this] { Close(); };
    mnuFolhaDados->OnClick = [this] { ShowPage(tshFolhaDados); };
    mnuFormulario->OnClick = [this] { ShowPage(tshFormulario); };
    pgcPadrao->OnChange = [this] { pgcPadraoChange(pgcPadrao); };
    dtsPadrao->OnStateChange = [this](QObject* sender) { dtsPadraoStateChange(sender); };
}

// Null until a dataset is attached to dtsPadrao; the routines that use it test for that.
platform::ClientDataSet* TfrmPadrao::headerDataSet() const { return dtsPadrao->DataSet(); }

// ---- routines ---------------------------------------------------------------------------

void TfrmPadrao::FormCreate(QObject* /*Sender*/) {
    pgcPadrao->SetActivePage(tshFolhaDados);
    // Sets the menu checks even when the list page was already active and nothing changed.
    checkShownPage();
    // The qualified name keeps this call on the base version, so no override in a screen runs
    // during the base creation step.
    TfrmPadrao::dtsPadraoStateChange(dtsPadrao);
}

// The default destroys the screen; an override may choose another action, which closeEvent then
// carries out.
void TfrmPadrao::FormClose(QObject* /*Sender*/, TCloseAction& Action) { Action = caFree; }

void TfrmPadrao::pgcPadraoChange(QObject* /*Sender*/) {
    checkShownPage();
    // The focus moves only in a visible form, and not when a control inside the list page already
    // has it, so it is not taken from a control the user is in.
    const bool list = OnListPage();
    // Back on the list, the keys go to the list (from the page tabs or a hidden control).
    if (list && isVisible() && dbgPadrao->isEnabled() && !tshFolhaDados->isAncestorOf(QApplication::focusWidget()))
        dbgPadrao->setFocus(Qt::OtherFocusReason);
}

void TfrmPadrao::dtsPadraoStateChange(QObject* /*Sender*/) {
    const platform::ClientDataSet* ds = headerDataSet();
    // While editing, only confirm and cancel are on. Otherwise the commands that work on a current
    // record also need rows, while insert and copy do not. A null dataset counts as not editing,
    // so insert stays enabled and its routine makes the null test.
    const bool editing = ds && platform::isEditing(*ds);
    const bool rows = hasRows(ds);
    setCommand(sbtIncluir, mnuIncluir, !editing);
    setCommand(sbtAlterar, mnuAlterar, !editing && rows);
    setCommand(sbtExcluir, mnuExcluir, !editing && rows);
    setCommand(sbtComando4, mnuComando4, !editing && rows);
    setCommand(sbtComando5, mnuComando5, !editing && rows);
    setCommand(sbtComando6, mnuComando6, !editing);
    setCommand(sbtConfirmar, mnuConfirmar, editing);
    setCommand(sbtCancelar, mnuCancelar, editing);
}

void TfrmPadrao::sbtIncluirClick(QObject* /*Sender*/) {
    // Unlike sbtAlterarClick, this leaves the shown page as it is.
    if (platform::ClientDataSet* ds = headerDataSet()) ds->Append();
}

void TfrmPadrao::sbtAlterarClick(QObject* /*Sender*/) {
    platform::ClientDataSet* ds = headerDataSet();
    // Tested again although the button would be disabled, because the routine can also be reached
    // from code.
    if (!hasRows(ds)) return;
    // Edit comes before the page change, so when it raises, the list stays in view.
    ds->Edit();
    ShowPage(tshFormulario);
}

void TfrmPadrao::sbtExcluirClick(QObject* /*Sender*/) {
    platform::ClientDataSet* ds = headerDataSet();
    if (!hasRows(ds)) return;
    if (!platform::dialogs().confirm("Confirma exclusão?")) return;
    ds->Delete();
}

void TfrmPadrao::sbtComando4Click(QObject* /*Sender*/) {
    if (hasRows(headerDataSet())) ShowPage(tshFormulario);
}

// The pick list shows the list grid's columns, in the grid's order.
void TfrmPadrao::sbtComando5Click(QObject* /*Sender*/) {
    platform::ClientDataSet* ds = headerDataSet();
    if (!hasRows(ds)) return;
    platform::PickRequest request{ds, "Localizar", {}};
    // Field names are copied at each click, so the pick list follows the grid's columns as they
    // are at that moment.
    for (const platform::TColumn& c : dbgPadrao->Columns()) request.columns.push_back(c.FieldName);
    platform::dialogs().pickOne(request);
}

void TfrmPadrao::sbtComando6Click(QObject* /*Sender*/) {
    platform::ClientDataSet* ds = headerDataSet();
    if (!ds || !ds->Active()) return;
    // The copy is taken from the columns shownColumnsOf reports for the grid, not from all the
    // fields of the dataset.
    const platform::ShownTable table(*ds, shownColumnsOf(*dbgPadrao));
    auto cellText = [](const std::string& text) {
        // Tabs part the cells and newlines part the rows of the copied text, so either one inside
        // a value would shift what follows; each becomes a blank.
        return QString::fromStdString(text).replace('\t', ' ').replace('\n', ' ');
    };
    QStringList titles;
    for (std::size_t c = 0; c < table.columnCount(); ++c) titles << cellText(table.column(c).title);
    QString text = titles.join('\t') + '\n';
    std::vector<platform::ShownCell> cells;
    for (int row = 0; row < table.rowCount(); ++row) {
        table.readRow(row, cells);
        QStringList line;
        for (const platform::ShownCell& cell : cells) line << cellText(cell.text);
        text += line.join('\t') + '\n';
    }
    // The clipboard is set once, after the last row, so a failure on the way leaves its former
    // contents in place.
    QGuiApplication::clipboard()->setText(text);
}

void TfrmPadrao::sbtConfirmarClick(QObject* /*Sender*/) {
    platform::ClientDataSet* ds = headerDataSet();
    // A call while the dataset is not editing does nothing, and so does one without a dataset.
    if (ds && platform::isEditing(*ds)) ds->Post();
}

void TfrmPadrao::sbtCancelarClick(QObject* /*Sender*/) {
    platform::ClientDataSet* ds = headerDataSet();
    if (ds && platform::isEditing(*ds)) ds->Cancel();
}

void TfrmPadrao::sbtImprimirClick(QObject* /*Sender*/) {
    // The base answer, for screens that bring no printing of their own.
    platform::dialogs().information("Esta tela não tem relatório.");
}

void TfrmPadrao::sbtAjudaClick(QObject* /*Sender*/) {
    const std::string code = lblCodTela->Caption();
    const std::string caption = windowTitle().toStdString();
    // The help text is made at each click from the menu as it stands, so items a screen has added
    // to it by then are passed along too.
    platform::dialogs().showHelp(
        {"Ajuda - " + caption + " (" + code + ")", screenHelpHtml(code, caption, *mnuManutencao)});
}

// ---- datasets and closing ---------------------------------------------------------------

void TfrmPadrao::RegisterDataSet(platform::ClientDataSet* ds) {
    // Null and repeated datasets are ignored. The form does not own the pointers, so a registered
    // dataset must stay alive for as long as HasPendingChanges can be called.
    if (ds && std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) dataSets_.push_back(ds);
}

bool TfrmPadrao::HasPendingChanges() const {
    // Works on a copy, so that the header dataset joins the check without being registered, and
    // without being looked at twice when it is.
    std::vector<platform::ClientDataSet*> all = dataSets_;
    if (platform::ClientDataSet* h = headerDataSet(); h && std::find(all.begin(), all.end(), h) == all.end())
        all.push_back(h);
    for (platform::ClientDataSet* ds : all) {
        if (!ds->Active()) continue;
        // An open edit counts even before it is posted, and so do changes that ChangeCount still
        // reports after posting.
        if (platform::isEditing(*ds) || ds->ChangeCount() > 0) return true;
    }
    return false;
}

bool TfrmPadrao::askBeforeClose() {
    if (!HasPendingChanges()) return true;
    return platform::dialogs().confirm("Existem alterações não confirmadas nesta tela. Deseja fechar e descartá-las?");
}

void TfrmPadrao::closeEvent(QCloseEvent* e) {
    // Turns true only after FormClose has returned, so a declined question or a handler cut short
    // by an error keeps the form open.
    bool proceed = false;
    TCloseAction action = caFree;
    platform::guard([&] {
        if (!askBeforeClose()) return;
        FormClose(this, action);
        proceed = true;
    });
    QMdiSubWindow* sub = subWindow();
    // Hiding, minimizing and deleting apply to the subwindow when there is one, since the form is
    // only its content.
    QWidget* window = sub ? static_cast<QWidget*>(sub) : this;
    if (!proceed || action == caNone) {
        e->ignore();
        return;
    }
    switch (action) {
    case caHide:
        e->ignore();
        window->hide();
        break;
    case caMinimize:
        e->ignore();
        window->showMinimized();
        break;
    default:  // caFree
        // Set on the outer window before the event is accepted; Qt then deletes that window after
        // the close, and a subwindow takes the form, its child, with it.
        window->setAttribute(Qt::WA_DeleteOnClose, true);
        e->accept();
        break;
    }
}

bool TfrmPadrao::Close() {
    // Qt closes the form inside along with the subwindow, so closeEvent runs on either path. The
    // result is false whenever the event was ignored, which includes caHide and caMinimize.
    if (QMdiSubWindow* sub = subWindow()) return sub->close();
    return QWidget::close();
}

// ---- window -----------------------------------------------------------------------------

void TfrmPadrao::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TfrmPadrao::setScreenCode(const std::string& code) {
    lblCodTela->setCaption(code);
    // A new text changes the label's width but sends the toolbar no resize event, so the code has
    // to be placed again here.
    FrameWatcher::placeCode(panMenu, lblCodTela);
}

// Null for a top-level form and for one inside another kind of parent; the window methods below
// use this to choose what they act on.
QMdiSubWindow* TfrmPadrao::subWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

QSize TfrmPadrao::sizeHint() const {
    if (!outerSize_.isValid()) return QWidget::sizeHint();
    // Takes off the same borders and caption as setFormSize: an outer 918 by 594 gives 910 by 567,
    // raised to the minimum hint where that is larger.
    return QSize(outerSize_.width() - 8, outerSize_.height() - 27).expandedTo(minimumSizeHint());
}

QSize TfrmPadrao::minimumSizeHint() const {
    // Finds the right edge of the last button in use. It asks isHidden and not isVisible, because
    // before the form is shown none of its children are visible.
    int buttonsRight = 0;
    for (QWidget* w : panMenu->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != lblCodTela && !w->isHidden()) buttonsRight = std::max(buttonsRight, w->geometry().right() + 1);
    constexpr int kCodeGap = 16, kCodeMargin = 8, kLowestPages = 120;
    // With the eleven base buttons ending at 249 and a code 60 wide, this is 249 + 16 + 60 + 8 =
    // 333; the height is 28 + 120 + 37 = 185.
    const int width = buttonsRight + kCodeGap + lblCodTela->sizeHint().width() + kCodeMargin;
    return QSize(width, kToolbarHeight + kLowestPages + kNavigatorHeight);
}

// Applied when the form is shown: screens add their toolbar buttons after the frame is built.
void TfrmPadrao::keepToolbarWhole() {
    setMinimumSize(minimumSizeHint());
    if (QMdiSubWindow* sub = subWindow()) {
        const QMargins m = sub->contentsMargins();
        // The subwindow needs a minimum of its own, the form's plus the frame around it, or it
        // could be made smaller than its content allows.
        sub->setMinimumSize(minimumWidth() + m.left() + m.right(), minimumHeight() + m.top() + m.bottom());
    }
}

void TfrmPadrao::setFormSize(int outerWidth, int outerHeight) {
    // Remembered because Show applies it again once the form sits in a subwindow, whose margins
    // are not known before.
    outerSize_ = QSize(outerWidth, outerHeight);
    // The client area of a designed window: the outer size less its borders and caption.
    const QSize client(outerWidth - 8, outerHeight - 27);
    if (QMdiSubWindow* sub = subWindow()) {
        const QMargins m = sub->contentsMargins();
        // Keeps the client area as designed and adds the real frame: 910 by 567 with margins of 4
        // at the sides and below and 30 on top gives 918 by 601.
        sub->resize(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom());
    } else {
        resize(client);
    }
}

void TfrmPadrao::Show() {
    // Read before the flag is set, so only the first Show counts as opening and moves the focus to
    // the list.
    const bool opening = !opened_;
    opened_ = true;
    QMdiArea* mdi = Application::MdiArea();
    if (mdi && !subWindow()) {
        // Reparents the form into a new subwindow, after which subWindow() finds it; later calls
        // skip this branch and only bring the window forward.
        QMdiSubWindow* sub = mdi->addSubWindow(this);
        sub->setWindowIcon(windowIcon());
        keepToolbarWhole();
        if (outerSize_.isValid()) {
            sub->show();
            setFormSize(outerSize_.width(), outerSize_.height());
        }
    }
    if (QMdiSubWindow* sub = subWindow()) {
        sub->show();
        sub->raise();
        // Asks the subwindow for its own area, so the activation goes to the area that really
        // holds it.
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    } else {
        if (!mdi) keepToolbarWhole();
        show();
        raise();
        activateWindow();
    }
    // Opening the screen leaves the keys in the list (Down moves at once); bringing it
    // forward again leaves the focus where the user left it.
    if (opening && OnListPage() && dbgPadrao->isEnabled()) dbgPadrao->setFocus(Qt::OtherFocusReason);
}

void TfrmPadrao::RestoreNormal() {
    // showNormal undoes both the minimized and the maximized state; inside an MDI area that state
    // belongs to the subwindow.
    if (QMdiSubWindow* sub = subWindow()) sub->showNormal();
    else showNormal();
}

bool TfrmPadrao::IsMinimized() const {
    const QMdiSubWindow* sub = subWindow();
    return sub ? sub->isMinimized() : isMinimized();
}

bool TfrmPadrao::IsMaximized() const {
    const QMdiSubWindow* sub = subWindow();
    return sub ? sub->isMaximized() : isMaximized();
}

// The unchecked cast relies on buildPages having given panFormulario an AlignLayout; a layout of
// another type there would make it invalid.
AlignLayout* TfrmPadrao::FormLayout() const { return static_cast<AlignLayout*>(panFormulario->layout()); }

bool TfrmPadrao::OnListPage() const { return pgcPadrao->ActivePage() == tshFolhaDados; }

void TfrmPadrao::ShowPage(platform::TTabSheet* page) {
    // Only a change that succeeds runs pgcPadraoChange; a refused one falls through and has the
    // menu checks put back.
    if (pgcPadrao->ActivePage() != page && pgcPadrao->SetActivePage(page)) {
        pgcPadraoChange(pgcPadrao);
        return;
    }
    // Choosing the item of the page already shown toggled its check.
    checkShownPage();
}

void TfrmPadrao::checkShownPage() {
    // Both checks follow from the active page, so a page added by a screen also shows as the form,
    // not as the list.
    const bool list = OnListPage();
    mnuFolhaDados->setChecked(list);
    mnuFormulario->setChecked(!list);
}

}  // namespace host
