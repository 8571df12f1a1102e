/*
 * Builds an invoice window over three datasets filled from literals in the code: header, items and
 * messages. buildData creates them and attaches them to the data sources before any control
 * exists; the controls then read and write fields through those sources. Header state changes come
 * back through dtsHeader_.OnStateChange to refreshCommands, which switches the buttons, the list
 * page and the status text. Entering the lower grids posts a pending header, and posting an item
 * computes its taxed price from the header's rate.
 */
#include "demo_form.h"

#include "platform/data/errors.h"

#include <QGridLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

using namespace platform;

namespace {

// The names are the keys that FieldByName, setDataField and addColumn look up, so a renamed field
// must change there too. The order matters as well: load matches a row's values to these fields by
// position.
FieldDefs headerFields() {
    return {
        {"CDFILIAL", FieldType::Text, 4, "Filial", false, false, ""},
        {"NMFILIAL", FieldType::Text, 30, "", true, false, ""},
        {"NRINVOICE", FieldType::Text, 10, "Nº Invoice", false, false, ""},
        {"NMFANTCLIE", FieldType::Text, 50, "Cliente", false, false, ""},
        {"NRINSJURCLIE", FieldType::Text, 20, "Inscrição", false, false, ""},
        {"VRPEACRINVOI", FieldType::Float, 0, "% de Imposto", false, false, ""},
        {"DTINVOICE", FieldType::Date, 0, "Data Emissão", false, false, ""},
        {"DTVENINVOICE", FieldType::Date, 0, "Data Venc.", false, false, ""},
    };
}

FieldDefs itemFields() {
    return {
        {"CDPRODUTO", FieldType::Text, 10, "Produto", false, false, ""},
        {"NMPRODUTO", FieldType::Text, 50, "Nome", false, false, ""},
        {"VRUNITEINVOI", FieldType::Float, 0, "Vr. s/ Imposto", false, false, ""},
        {"VRITEM", FieldType::Float, 0, "Vr. c/ Imposto", false, false, ""},
    };
}

FieldDefs messageFields() {
    return {
        {"CDMENSAGEM", FieldType::Text, 3, "Código", false, false, ""},
        {"DSDADOADIINV", FieldType::Text, 120, "Descrição", false, false, ""},
    };
}

// Builds a dataset from literal rows through a packet, the caller owning the result. An empty
// string is skipped rather than stored, so that field gets no value, as with the tax rate of the
// second invoice. The field definitions are set before the packet built from the same list is
// loaded.
std::unique_ptr<ClientDataSet> load(const std::string& name, const FieldDefs& fields,
                                    const std::vector<std::vector<std::string>>& rows) {
    PacketBuilder b(fields);
    for (const auto& row : rows) {
        b.addRow();
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!row[c].empty()) b.setValue(c, Value(row[c]));
    }
    auto ds = std::make_unique<ClientDataSet>(name);
    ds->setFieldDefs(fields);
    ds->loadPacket(std::move(b).build());
    return ds;
}

// Code and name pairs shared by the branch pick list and checkBranch. Codes have four digits,
// which is the length checkBranch pads typed input to.
const char* kBranches[][2] = {{"0001", "Matriz São Paulo"}, {"0002", "Filial Santos"}};

TDBEdit* boundEdit(QWidget* parent, DataSource* source, const char* field, Color color, int width) {
    auto* e = new TDBEdit(parent);
    e->setDataSource(source);
    e->setDataField(field);
    e->setColor(color);
    e->setFixedWidth(width);
    return e;
}

}  // namespace

// Order matters here: buildData comes first because the controls bind to its datasets, and
// refreshCommands needs the header, both buttons and the list page. The click handlers read the
// members only when they run, so they may name controls that are created further down.
DemoForm::DemoForm() {
    setWindowTitle(QStringLiteral("Invoice — demonstração dos controles"));
    buildData();

    auto* toolbar = addToolBar(QStringLiteral("Comandos"));
    toolbar->setMovable(false);
    auto* sbtIncluir = new TSpeedButton(toolbar);
    sbtIncluir->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    sbtIncluir->setHint("Incluir");
    sbtIncluir->OnClick = [this] {
        // The form page is shown before Append, because the insert state makes refreshCommands
        // disable the list page, and the branch edit that takes the focus is on the form page.
        pages_->SetActivePage(formPage_);
        header_->Append();
        edtFilial_->setFocus();
    };
    sbtConfirmar_ = new TSpeedButton(toolbar);
    sbtConfirmar_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    sbtConfirmar_->setHint("Confirmar");
    sbtConfirmar_->OnClick = [this] {
        // A refused Post raises, so the message is reached only when the row was really posted.
        header_->Post();
        dialogs().information("Invoice gravado.");
    };
    sbtCancelar_ = new TSpeedButton(toolbar);
    sbtCancelar_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    sbtCancelar_->setHint("Cancelar");
    sbtCancelar_->OnClick = [this] { header_->Cancel(); };
    auto* btnGerarNF = new TButtonFlat(toolbar);
    btnGerarNF->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnGerarNF->setHint("Gerar Nota Fiscal");
    btnGerarNF->OnClick = [this] {
        // A synchronous call under the busy animation, as a server call would be.
        dialogs().showBusy(this, 1, "Gerando a nota fiscal...");
        QThread::msleep(1500);
        // The animation is removed before the question, so the modal box does not open while it is
        // still showing.
        dialogs().hideBusy();
        if (dialogs().confirm("Gerar a nota fiscal do invoice atual?")) dialogs().information("Nota gerada.");
    };
    for (QToolButton* b : {static_cast<QToolButton*>(sbtIncluir), static_cast<QToolButton*>(sbtConfirmar_),
                           static_cast<QToolButton*>(sbtCancelar_), static_cast<QToolButton*>(btnGerarNF)})
        toolbar->addWidget(b);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Manutenção"));
    auto* mnuFiltro = new TMenuItem("Filtrar in&voices", this);
    mnuFiltro->setShortCut(16460);
    mnuFiltro->OnClick = [this] {
        std::vector<int> rows;
        if (dialogs().pickMany({header_.get(), "Invoices"}, rows))
            dialogs().information(std::to_string(rows.size()) + " invoice(s) escolhido(s).");
    };
    menu->addAction(mnuFiltro);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    pages_ = new TPageControl(central);
    listPage_ = pages_->addPage("Folha de Dados");
    auto* listLayout = new QVBoxLayout(listPage_);
    auto* dbgPadrao = new TDBGrid(listPage_);
    dbgPadrao->setDataSource(&dtsHeader_);
    dbgPadrao->addColumn("CDFILIAL", 50);
    for (const char* f : {"NRINVOICE", "NMFANTCLIE", "DTINVOICE", "DTVENINVOICE"}) dbgPadrao->addColumn(f);
    dbgPadrao->setReadOnly(true);
    listLayout->addWidget(dbgPadrao);

    formPage_ = pages_->addPage("Formulário");
    auto* formLayout = new QVBoxLayout(formPage_);
    formLayout->addWidget(buildHeader(formPage_));
    formLayout->addWidget(buildGrids(formPage_), 1);
    pages_->OnChange = [this] { refreshCommands(); };
    layout->addWidget(pages_, 1);

    auto* nav = new TDBNavigator(central);
    nav->setDataSource(&dtsHeader_);
    layout->addWidget(nav);
    setCentralWidget(central);
    status_ = new TLabel(this);
    statusBar()->addWidget(status_);
    // Hooked once all the controls that refreshCommands touches exist. The direct call that
    // follows sets the initial state, since the handler answers only later changes.
    dtsHeader_.OnStateChange = [this](QObject*) { refreshCommands(); };
    refreshCommands();
    resize(918, 594);
}

// Without this delete the base class would destroy the child widgets only after the members are
// gone, leaving bound controls with dead data sources. The members then go in reverse order of
// declaration, so the data sources are destroyed before the datasets they point to.
DemoForm::~DemoForm() {
    // The controls go first: they are bound to the data sources.
    delete centralWidget();
}

void DemoForm::buildData() {
    header_ =
        load("cdsInvoice", headerFields(),
             {{"0001", "Matriz São Paulo", "1", "Café do Porto", "46843485000186", "10", "05/03/2024", "04/04/2024"},
              {"0002", "Filial Santos", "2", "Açúcar União", "97070868669", "", "12/03/2024", "12/03/2024"}});
    header_->FieldByName("NRINSJURCLIE").OnGetText = [](const Field& f, bool) {
        const std::string v = f.AsString();
        // The length picks the mask: a 14-digit number takes the first, an 11-digit one, or
        // anything shorter, the second. Only the displayed text changes; the stored value stays
        // unmasked.
        return FormatMaskText(v.size() > 11 ? "99.999.999/9999-99;0" : "999.999.999-99;0", v);
    };
    items_ =
        load("cdsItens", itemFields(), {{"0102300045", "Café torrado", "200", "220"}, {"AB1234", "Açúcar", "80", "90"}});
    for (const char* f : {"VRUNITEINVOI", "VRITEM"}) items_->FieldByName(f).DisplayFormat = "US$ ###,###,##0.00";
    items_->FieldByName("CDPRODUTO").OnGetText = [](const Field& f, bool) {
        return FormatMaskText("99.999.99999;0", f.AsString());
    };
    // Raising here refuses the post. The focus request comes before the throw, so the grid already
    // has the product column selected when the error is reported.
    items_->BeforePost = [this](ClientDataSet& ds) {
        if (ds.FieldByName("CDPRODUTO").AsString().empty()) {
            ds.FieldByName("CDPRODUTO").FocusControl();
            throw Error("O produto deve ser informado.");
        }
        const double v = ds.FieldByName("VRUNITEINVOI").AsFloat();
        const double tax = header_->FieldByName("VRPEACRINVOI").AsFloat();
        // Adds the current invoice's tax percentage to the untaxed price: 200 at 10 gives 200 + 10
        // * 200 / 100 = 220. The sum is carried in long double and rounded to double once, at the
        // end. Rows already loaded keep their price until they are posted.
        ds.FieldByName("VRITEM").SetAsFloat(static_cast<double>(v + static_cast<long double>(tax) * v / 100));
    };
    messages_ = load("cdsDadosAdi", messageFields(), {{"001", "Mercadoria destinada à exportação."}});
    dtsHeader_.setDataSet(header_.get());
    dtsItems_.setDataSet(items_.get());
    dtsMessages_.setDataSet(messages_.get());
}

QWidget* DemoForm::buildHeader(QWidget* parent) {
    auto* pan = new TPanel(parent);
    pan->setFixedHeight(134);
    auto* g = new QGridLayout(pan);
    auto label = [pan](const char* text) {
        auto* l = new TLabel(text, pan);
        l->setBold(true);
        return l;
    };
    edtFilial_ = boundEdit(pan, &dtsHeader_, "CDFILIAL", clInfoBk, 44);
    edtFilial_->OnExit = [this] { checkBranch(); };
    edtNomeFilial_ = boundEdit(pan, &dtsHeader_, "NMFILIAL", clBtnFace, 273);
    edtNomeFilial_->setEnabled(false);
    auto* btpFilial = new TSpeedButton(pan);
    btpFilial->setCaption("...");
    btpFilial->setHint("Pesquisar");
    // The lookup dataset lives only for this click. A pick leaves its cursor on the chosen row,
    // which is what the two reads below rely on; cancelling returns before Edit, so the header is
    // not put into edit state for nothing.
    btpFilial->OnClick = [this] {
        auto list = load("adqEmpresaAux",
                         {{"CDFILIAL", FieldType::Text, 4, "Filial", false, false, ""},
                          {"NMFILIAL", FieldType::Text, 30, "Nome", false, false, ""}},
                         {{kBranches[0][0], kBranches[0][1]}, {kBranches[1][0], kBranches[1][1]}});
        if (!dialogs().pickOne({list.get(), "Filial"})) return;
        header_->Edit();
        header_->FieldByName("CDFILIAL").SetAsString(list->FieldByName("CDFILIAL").AsString());
        header_->FieldByName("NMFILIAL").SetAsString(list->FieldByName("NMFILIAL").AsString());
    };
    auto* edtCliente = boundEdit(pan, &dtsHeader_, "NRINSJURCLIE", clInfoBk, 200);
    edtCliente->setMaxLength(21);
    auto* edtNomeCliente = boundEdit(pan, &dtsHeader_, "NMFANTCLIE", clWindow, 300);
    auto* edtImposto = boundEdit(pan, &dtsHeader_, "VRPEACRINVOI", clInfoBk, 44);
    edtImposto->setMaxLength(3);
    auto* dbdEmiss = new TDBDateEditPlus(pan);
    dbdEmiss->setDataSource(&dtsHeader_);
    dbdEmiss->setDataField("DTINVOICE");
    dbdEmiss->setColor(clInfoBk);
    dbdEmiss->setFixedWidth(121);
    dbdEmiss->OnExit = [dbdEmiss] { dbdEmiss->CheckValidDate(); };
    auto* dbdVenc = new TDBDateEditPlus(pan);
    dbdVenc->setDataSource(&dtsHeader_);
    dbdVenc->setDataField("DTVENINVOICE");
    dbdVenc->setColor(clInfoBk);
    dbdVenc->setFixedWidth(121);

    g->addWidget(label("Filial"), 0, 0);
    g->addWidget(edtFilial_, 0, 1);
    g->addWidget(btpFilial, 0, 2);
    g->addWidget(edtNomeFilial_, 0, 3, 1, 3);
    g->addWidget(label("Cliente"), 1, 0);
    g->addWidget(edtCliente, 1, 1, 1, 2);
    g->addWidget(edtNomeCliente, 1, 3, 1, 3);
    g->addWidget(label("% de Imposto"), 2, 0);
    g->addWidget(edtImposto, 2, 1);
    g->addWidget(label("Data Emissão"), 2, 2);
    g->addWidget(dbdEmiss, 2, 3);
    g->addWidget(label("Data Vencimento"), 2, 4);
    g->addWidget(dbdVenc, 2, 5);
    g->setColumnStretch(6, 1);
    pan->OnEnter = [this] { status_->setCaption("Cabeçalho"); };
    return pan;
}

QWidget* DemoForm::buildGrids(QWidget* parent) {
    auto* scb = new TScrollBox(parent);
    auto* inner = new QVBoxLayout(scb->content());
    inner->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new TSplitter(Qt::Vertical, scb->content());
    auto* grbItens = new TGroupBox("Itens do Invoice", splitter);
    grbItens->setBoldCaption(true);
    auto* li = new QVBoxLayout(grbItens);
    auto* dbgItens = new TDBGrid(grbItens);
    dbgItens->setDataSource(&dtsItems_);
    dbgItens->addColumn("CDPRODUTO", 102, false, true);
    // The name and the taxed price are read-only in the grid because code fills them: the product
    // pick writes the name and BeforePost computes the price.
    dbgItens->addColumn("NMPRODUTO", 400, true);
    dbgItens->addColumn("VRUNITEINVOI", 130);
    dbgItens->addColumn("VRITEM", 130, true);
    dbgItens->setColor(clInfoBk);
    dbgItens->OnEditButtonClick = [this] {
        auto list = load("adqProdutosAux",
                         {{"CDPRODUTO", FieldType::Text, 10, "Produto", false, false, ""},
                          {"NMPRODUTO", FieldType::Text, 50, "Nome", false, false, ""}},
                         {{"0102300045", "Café torrado"}, {"0102300046", "Café moído"}, {"AB1234", "Açúcar"}});
        if (!dialogs().pickOne({list.get(), "Produtos"})) return;
        // Edit comes after the pick is accepted and before the fields are written, as in the
        // branch lookup.
        items_->Edit();
        items_->FieldByName("CDPRODUTO").SetAsString(list->FieldByName("CDPRODUTO").AsString());
        items_->FieldByName("NMPRODUTO").SetAsString(list->FieldByName("NMPRODUTO").AsString());
    };
    li->addWidget(dbgItens);
    auto* grbMensagens = new TGroupBox("Mensagens NF", splitter);
    grbMensagens->setBoldCaption(true);
    auto* lm = new QVBoxLayout(grbMensagens);
    auto* dbgMensagens = new TDBGrid(grbMensagens);
    dbgMensagens->setDataSource(&dtsMessages_);
    dbgMensagens->addColumn("CDMENSAGEM", 44, false, true);
    dbgMensagens->addColumn("DSDADOADIINV", 600);
    dbgMensagens->setColor(clInfoBk);
    lm->addWidget(dbgMensagens);
    inner->addWidget(splitter);
    scb->OnEnter = [this] {
        status_->setCaption("Itens e mensagens");
        // Writes a pending header before its items are worked on. In browse state there is nothing
        // to post, and a refused post raises out of this handler.
        if (header_->State() != DataSetState::Browse) header_->Post();
    };
    return scb;
}

// Runs when the branch edit loses the focus: completes the code, then fills in the branch name or
// refuses the code. Outside an edit it must not write fields, and an empty code is let through so
// the user can leave the control.
void DemoForm::checkBranch() {
    if (header_->State() == DataSetState::Browse) return;
    Field& code = header_->FieldByName("CDFILIAL");
    std::string text = code.AsString();
    if (text.empty()) return;
    // Pads short numeric codes with zeros: "2" becomes "0002", while "2A" stays as typed. The
    // length test also keeps the unsigned subtraction from wrapping on longer text.
    if (text.size() < 4 && text.find_first_not_of("0123456789") == std::string::npos)
        text = std::string(4 - text.size(), '0') + text;
    code.SetAsString(text);
    for (const auto& b : kBranches) {
        if (text == b[0]) {
            header_->FieldByName("NMFILIAL").SetAsString(b[1]);
            return;
        }
    }
    // No branch matched. The old name is cleared so it cannot stand beside a code it does not
    // belong to, while the typed code stays for correction. Abort is thrown after the message, so
    // the caller's action stops too.
    header_->FieldByName("NMFILIAL").Clear();
    edtFilial_->setFocus();
    dialogs().error("Filial não cadastrada.");
    throw Abort();
}

// Only Edit and Insert count as editing. The list grid shares the header's cursor, so its page is
// disabled until the row is posted or cancelled, which keeps the user from moving to another
// invoice there.
void DemoForm::refreshCommands() {
    const bool editing = header_->State() == DataSetState::Edit || header_->State() == DataSetState::Insert;
    sbtConfirmar_->setEnabled(editing);
    sbtCancelar_->setEnabled(editing);
    listPage_->setEnabled(!editing);
    // The label is created after the page control's OnChange is hooked, so a call may come while
    // it is still null.
    if (status_) status_->setCaption(editing ? "Editando" : "Navegando");
}
