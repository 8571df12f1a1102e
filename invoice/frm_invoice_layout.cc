// The screen's layout: toolbar and menu additions, the list's columns, the header panel
// and the items and NF messages grids of the form page. Positions and sizes in pixels.
#include "host/align_layout.h"
#include "host/btn_pesquisa.h"
#include "invoice/frm_invoice.h"
#include "invoice/glyphs.h"
#include "platform/widgets/controls.h"

#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Header rows start 24 pixels apart (8, 32, 56, 80, 104), so 21 leaves a gap of 3; a height above
// 24 would make the rows overlap.
constexpr int kEditHeight = 21;

// Holds the address of the form's member pointer, not the pointer itself, so a table row can be
// written before its widget exists; the loop then stores the new widget through it. The edit, date
// and lookup tables work the same way.
struct LabelPlace {
    platform::TLabel** label;
    const char* name;
    const char* caption;
    int left, top;
};

struct EditPlace {
    platform::TDBEdit** edit;
    const char* name;
    const char* field;
    int left, top, width;
    platform::Color color;
    bool nameOnly;  // disabled, shows the name that goes with a code
    int maxLength;  // 0: the field's width
};

// Has no top or width because the three date edits share one row and one size, given in the loop.
struct DatePlace {
    platform::TDBDateEditPlus** edit;
    const char* name;
    const char* field;
    int left;
    platform::Color color;
};

// Unlike the button, the associate and the source are plain pointer values copied when the table
// is written, so the edits and the Aux data sources must exist by then.
struct LookupPlace {
    host::TBtnPesquisa** button;
    const char* name;
    int left, top;
    QWidget* associate;
    platform::DataSource* source;
    const char* title;
    const char* emptyError;
};

// A grid column titled by its field's label.
platform::TColumn column(const char* field, int width = -1, bool readOnly = false, bool ellipsis = false) {
    platform::TColumn c;
    c.FieldName = field;
    c.Width = width;
    c.ReadOnly = readOnly;
    c.ButtonEllipsis = ellipsis;
    return c;
}

// A designed width narrower than its title in this font ("Código" at 44) grows to show the
// title whole; wider ones stay as designed.
void widenToTitles(platform::TDBGrid* grid) {
    // Works on a copy of the columns and hands it back only if something changed. The size hints
    // come from the header's sections, so the grid must already have its columns.
    std::vector<platform::TColumn> columns = grid->Columns();
    bool widened = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int needed = grid->horizontalHeader()->sectionSizeHint(static_cast<int>(i));
        // With a title needing 60 pixels, a column designed at 44 becomes 60, while one designed
        // at 536 stays at 536.
        if (columns[i].Width >= 0 && columns[i].Width < needed) {
            columns[i].Width = needed;
            widened = true;
        }
    }
    if (widened) grid->setColumns(std::move(columns));
}

platform::TPanel* newPanel(QWidget* parent, const char* name) {
    auto* p = new platform::TPanel(parent);
    p->setObjectName(name);
    return p;
}

// A bold-captioned group box filling its panel, holding one grid without border.
platform::TDBGrid* newGridIn(platform::TPanel* panel, platform::TGroupBox*& box, const char* boxName,
                             const char* caption, const char* gridName, platform::DataSource* source) {
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    box = new platform::TGroupBox(caption, panel);
    box->setObjectName(boxName);
    box->setBoldCaption(true);
    panelLayout->addWidget(box);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    auto* grid = new platform::TDBGrid(box);
    grid->setObjectName(gridName);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setColor(platform::clInfoBk);
    grid->setDataSource(source);
    boxLayout->addWidget(grid);
    return grid;
}

// A disabled edit that only shows a name; its text stays dark enough to read.
void showsNameOnly(platform::TDBEdit* e) {
    e->setEnabled(false);
    QPalette pal = e->palette();
    // Changes only the disabled text colour, and only in this edit's own palette; without it the
    // name would be drawn in the style's greyed text colour.
    pal.setColor(QPalette::Disabled, QPalette::Text, pal.color(QPalette::Active, QPalette::WindowText));
    e->setPalette(pal);
}

// Bold labels, as high as the edit beside each, so the caption sits level with its text.
template <std::size_t N>
void placeLabels(QWidget* parent, const LabelPlace (&labels)[N]) {
    for (const LabelPlace& s : labels) {
        auto* l = new platform::TLabel(s.caption, parent);
        l->setObjectName(s.name);
        l->setBold(true);
        l->adjustSize();
        l->setGeometry(s.left, s.top, l->width(), kEditHeight);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        *s.label = l;
    }
}

template <std::size_t N>
void placeEdits(QWidget* parent, platform::DataSource* source, const EditPlace (&edits)[N]) {
    for (const EditPlace& s : edits) {
        auto* e = new platform::TDBEdit(parent);
        e->setObjectName(s.name);
        e->setDataSource(source);
        e->setDataField(s.field);
        e->setGeometry(s.left, s.top, s.width, kEditHeight);
        e->setColor(s.color);
        if (s.maxLength) e->setMaxLength(s.maxLength);
        if (s.nameOnly) showsNameOnly(e);
        *s.edit = e;
    }
}

}  // namespace

void TfrmInvoice::buildToolbarAdditions() {
    sbtFiltro = new platform::TSpeedButton(panMenu);
    sbtFiltro->setObjectName("sbtFiltro");
    sbtFiltro->setHint("Filtrar");
    sbtFiltro->setIcon(cot::glyphs::filterIcon());
    sbtFiltro->setGeometry(181, 4, 21, 21);

    btnGerarNF = new platform::TButtonFlat(panMenu);
    btnGerarNF->setObjectName("btnGerarNF");
    btnGerarNF->setHint("Gerar Nota Fiscal");
    btnGerarNF->setIcon(cot::glyphs::fiscalNoteIcon());
    btnGerarNF->setGeometry(216, 4, 20, 21);
    btnGerarNF->setEnabled(false);

    btnSalvarXml = new platform::TButtonFlat(panMenu);
    btnSalvarXml->setObjectName("btnSalvarXml");
    btnSalvarXml->setHint("Salvar XML da NF-e");
    btnSalvarXml->setIcon(cot::glyphs::noteXmlIcon());
    // After the standard buttons and the export one, which keep their places.
    btnSalvarXml->setGeometry(385, 4, 20, 21);
    btnSalvarXml->setEnabled(false);

    btnImprimirDanfe = new platform::TButtonFlat(panMenu);
    btnImprimirDanfe->setObjectName("btnImprimirDanfe");
    btnImprimirDanfe->setHint("Imprimir DANFE");
    btnImprimirDanfe->setIcon(cot::glyphs::danfeIcon());
    btnImprimirDanfe->setGeometry(436, 4, 20, 21);  // after the history button
    btnImprimirDanfe->setEnabled(false);

    sbtImprimir->move(251, 4);
    sbtAjuda->move(288, 4);
    sbtFechar->move(324, 4);

    // The fiscal-note button's menu twin, so that the keyboard reaches it too; it follows
    // the button's state (screen_state.cc).
    mnuGerarNF = new platform::TMenuItem("&Gerar Nota Fiscal", this);
    mnuGerarNF->setObjectName("mnuGerarNF");
    mnuGerarNF->setHint("Gera a nota fiscal do invoice atual, gravado e ainda sem nota.");
    mnuGerarNF->setEnabled(false);
    mnuGerarNF->OnClick = [this] { btnGerarNF->Click(); };
    mnuManutencao->insertAction(mnuImprimir, mnuGerarNF);
    mnuSalvarXml = new platform::TMenuItem("&Salvar XML da NF-e", this);
    mnuSalvarXml->setObjectName("mnuSalvarXml");
    mnuSalvarXml->setHint("Grava num arquivo o XML assinado da NF-e do invoice atual.");
    mnuSalvarXml->setEnabled(false);
    mnuManutencao->insertAction(mnuImprimir, mnuSalvarXml);
    mnuImprimirDanfe = new platform::TMenuItem("Imprimir &DANFE", this);
    mnuImprimirDanfe->setObjectName("mnuImprimirDanfe");
    mnuImprimirDanfe->setHint("Mostra, imprime ou grava em PDF o DANFE da NF-e do invoice atual.");
    mnuImprimirDanfe->setEnabled(false);
    mnuManutencao->insertAction(mnuImprimir, mnuImprimirDanfe);

    N1 = new platform::TMenuItem("-", this);
    N1->setObjectName("N1");
    mnuManutencao->addAction(N1);
    mnuFiltro = new platform::TMenuItem("Filtrar in&voices", this);
    mnuFiltro->setObjectName("mnuFiltro");
    mnuFiltro->setShortCut(16460);  // Ctrl+L
    mnuFiltro->setHint("Escolhe quais invoices a lista mostra (diálogo COT06002).");
    mnuManutencao->addAction(mnuFiltro);
    sbtFiltro->OnClick = [this] { sbtFiltroClick(sbtFiltro); };
    mnuFiltro->OnClick = [this] { mnuFiltroClick(mnuFiltro); };

    // Export, after the close button so that the commands before it keep their places; its
    // menu item goes next to "Copiar lista".
    sbtExportar = new platform::TSpeedButton(panMenu);
    sbtExportar->setObjectName("sbtExportar");
    sbtExportar->setHint("Exportar lista");
    sbtExportar->setIcon(cot::glyphs::exportIcon());
    sbtExportar->setGeometry(360, 4, 21, 21);
    mnuExportar = new platform::TMenuItem("E&xportar lista", this);
    mnuExportar->setObjectName("mnuExportar");
    mnuExportar->setShortCut(16453);  // Ctrl+E
    mnuExportar->setHint("Grava a lista, como está, numa planilha (CSV ou .xlsx).");
    mnuManutencao->insertAction(mnuConfirmar, mnuExportar);
    sbtExportar->OnClick = [this] { sbtExportarClick(sbtExportar); };
    mnuExportar->OnClick = [this] { sbtExportarClick(mnuExportar); };

    // History of the invoice on the form page, after the export and XML buttons.
    sbtHistorico = new platform::TSpeedButton(panMenu);
    sbtHistorico->setObjectName("sbtHistorico");
    sbtHistorico->setHint("Histórico");
    sbtHistorico->setIcon(cot::glyphs::historyIcon());
    sbtHistorico->setGeometry(410, 4, 21, 21);
    sbtHistorico->setEnabled(false);
    mnuHistorico = new platform::TMenuItem("His&tórico", this);
    mnuHistorico->setObjectName("mnuHistorico");
    mnuHistorico->setEnabled(false);
    mnuManutencao->insertAction(mnuConfirmar, mnuHistorico);
    sbtHistorico->OnClick = [this] { sbtHistoricoClick(sbtHistorico); };
    mnuHistorico->OnClick = [this] { sbtHistoricoClick(mnuHistorico); };
}

void TfrmInvoice::buildListPage() {
    // Wide enough for their contents, and all eight within the page without scrolling; the
    // note's state last, beside its number.
    dbgPadrao->setColumns({column("CDFILIAL", 50), column("NRINVOICE", 90), column("NMFANTCLIE", 245),
                           column("DTINVOICE", 95), column("DTVENINVOICE", 95), column("DTRECINVOICE", 95),
                           column("NRLANCTONF", 100), column("IDSITUACAONFE", 115)});
    dbgPadrao->setSortByTitle(true);
}

void TfrmInvoice::buildHeaderPanel() {
    panEmpresa = newPanel(panFormulario, "panEmpresa");
    panEmpresa->resize(896, 134);
    static_cast<host::AlignLayout*>(panFormulario->layout())->add(panEmpresa, host::alTop);

    const LabelPlace labels[] = {
        {&lblFilial, "lblFilial", "Filial", 8, 8},
        {&lblEmpresa, "lblEmpresa", "Empresa", 464, 8},
        {&Label3, "Label3", "Cliente", 8, 32},
        {&Label4, "Label4", "Índice", 8, 56},
        {&Label8, "Label8", "Baixa", 463, 56},
        {&Label1, "Label1", "% de Imposto", 9, 80},
        {&Label7, "Label7", "Data Emissão", 168, 80},
        {&Label5, "Label5", "Data Vencimento", 398, 80},
        {&Label10, "Label10", "Data Recebimento", 648, 80},
        {&Label6, "Label6", "Embarque", 8, 104},
        {&lblNumero, "lblNumero", "Nº Invoice", 464, 104},
    };
    placeLabels(panEmpresa, labels);

    using platform::clBtnFace;
    using platform::clInfoBk;
    using platform::clWindow;
    // Edits in tab order: the codes and values the user types, then the names shown.
    const EditPlace edits[] = {
        {&edtFilial, "edtFilial", "CDFILIAL", 104, 8, 44, clInfoBk, false, 0},
        {&edtCliente, "edtCliente", "NRINSJURCLIE", 104, 32, 200, clInfoBk, false, 21},
        {&edtIndice, "edtIndice", "CDINDICE", 104, 56, 44, clInfoBk, false, 0},
        {&edtBaixa, "edtBaixa", "CDTPBAIXAREC", 535, 56, 22, clInfoBk, false, 0},
        // Wide enough for every tax it accepts, "100,00" included.
        {&edtImposto, "edtImposto", "VRPEACRINVOI", 104, 80, 52, clInfoBk, false, 6},
        {&edtEmbarque, "edtEmbarque", "DSLOCAEMBARQ", 104, 104, 351, clWindow, false, 0},
        {&edtNomeFilial, "edtNomeFilial", "NMFILIAL", 181, 8, 273, clBtnFace, true, 0},
        {&edtNomeEmpresa, "edtNomeEmpresa", "NMEMPRESA", 536, 8, 353, clBtnFace, true, 0},
        {&edtNomeCliente, "edtNomeCliente", "NMFANTCLIE", 338, 32, 551, clBtnFace, true, 0},
        {&edtNomeIndice, "edtNomeIndice", "NMINDICE", 181, 56, 272, clBtnFace, true, 0},
        {&edtNomeBaixa, "edtNomeBaixa", "NMTPBAIXAREC", 590, 56, 299, clBtnFace, true, 0},
        // The invoice's number, given by its first post.
        {&edtNumero, "edtNumero", "NRINVOICE", 536, 104, 90, clBtnFace, true, 0},
    };
    placeEdits(panEmpresa, dtsPadrao, edits);

    const DatePlace dates[] = {
        {&dbdEmiss, "dbdEmiss", "DTINVOICE", 264, clInfoBk},
        {&dbdVenc, "dbdVenc", "DTVENINVOICE", 509, clInfoBk},
        {&dbdReceb, "dbdReceb", "DTRECINVOICE", 768, clWindow},
    };
    for (const DatePlace& s : dates) {
        auto* d = new platform::TDBDateEditPlus(panEmpresa);
        d->setObjectName(s.name);
        d->setDataSource(dtsPadrao);
        d->setDataField(s.field);
        d->setGeometry(s.left, 80, 121, kEditHeight);
        d->setColor(s.color);
        *s.edit = d;
    }

    const LookupPlace lookups[] = {
        {&btpFilial, "btpFilial", 154, 8, edtFilial, dtsEmpresaAux, "Filial", "Não existem filiais cadastradas"},
        {&btpCliente, "btpCliente", 311, 32, edtCliente, dtsClienteAux, "Cliente", "Não existem clientes cadastrados"},
        {&btpIndice, "btpIndice", 154, 56, edtIndice, dtsIndiceAux, "Índice", "Não existem índices cadastrados"},
        {&btpBaixa, "btpBaixa", 563, 56, edtBaixa, dtsTPBaixaRecAux, "Tipos de Baixa", "Não existem tipos cadastrados."},
    };
    for (const LookupPlace& s : lookups) {
        auto* b = new host::TBtnPesquisa(panEmpresa);
        b->setObjectName(s.name);
        b->setGeometry(s.left, s.top, 21, 21);
        b->setAssociate(s.associate);
        b->DataSource = s.source;
        b->Title = s.title;
        b->EmptyError = s.emptyError;
        *s.button = b;
    }

    // Typing order: branch, client, index, settlement, tax, the three dates, shipment.
    QWidget* const order[] = {edtFilial,      edtCliente,     edtIndice,     edtBaixa,     edtImposto,
                              dbdEmiss,       dbdVenc,        dbdReceb,      edtEmbarque,  edtNomeFilial,
                              edtNomeEmpresa, edtNomeCliente, edtNomeIndice, edtNomeBaixa, edtNumero};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// The note's strip under the header: its state with the tax authority, the protocol
// (number and time) and the authority's last code and reason, shown, never typed.
void TfrmInvoice::buildNotePanel() {
    panNFe = newPanel(panFormulario, "panNFe");
    panNFe->resize(896, 26);  // one line, so the items and NF messages keep their room
    static_cast<host::AlignLayout*>(panFormulario->layout())->add(panNFe, host::alTop);
    const LabelPlace labels[] = {
        {&lblSituacaoNFe, "lblSituacaoNFe", "Situação NF-e", 8, 2},
        {&lblProtocoloNFe, "lblProtocoloNFe", "Protocolo", 224, 2},
        {&lblMotivoNFe, "lblMotivoNFe", "Motivo", 592, 2},
    };
    placeLabels(panNFe, labels);
    // What they caption stays legible while the form page is disabled (a note's invoice).
    for (platform::TLabel* l : {lblSituacaoNFe, lblProtocoloNFe, lblMotivoNFe}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
        l->setPalette(pal);
    }
    using platform::clBtnFace;
    const EditPlace edits[] = {
        {&edtSituacaoNFe, "edtSituacaoNFe", "IDSITUACAONFE", 104, 2, 112, clBtnFace, true, 0},
        {&edtProtocoloNFe, "edtProtocoloNFe", "NRPROTOCOLONFE", 288, 2, 122, clBtnFace, true, 0},
        // Shown as "dd/mm/aaaa hh:mm:ss -03:00", longer than the stored text.
        {&edtDataProtocoloNFe, "edtDataProtocoloNFe", "DTPROTOCOLONFE", 414, 2, 170, clBtnFace, true, 32},
        {&edtCodMotivoNFe, "edtCodMotivoNFe", "CDMOTIVONFE", 640, 2, 34, clBtnFace, true, 0},
        {&edtMotivoNFe, "edtMotivoNFe", "DSMOTIVONFE", 678, 2, 211, clBtnFace, true, 0},
    };
    placeEdits(panNFe, dtsEstadoNF, edits);
}

void TfrmInvoice::buildGrids() {
    QWidget* content = scbFormulario->content();
    if (!content) {
        content = new QWidget;
        scbFormulario->setWidget(content);
    }
    scbFormulario->setWidgetResizable(true);
    scbFormulario->setFrameShape(QFrame::NoFrame);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    Splitter1 = new platform::TSplitter(Qt::Vertical, content);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    contentLayout->addWidget(Splitter1);

    panItens = newPanel(Splitter1, "panItens");
    panMensagem = newPanel(Splitter1, "panMensagem");
    Splitter1->addWidget(panItens);
    Splitter1->addWidget(panMensagem);
    Splitter1->setStretchFactor(0, 0);  // the NF messages take what the window adds
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({181, 150});

    dbgItens = newGridIn(panItens, GroupBox2, "GroupBox2", "Itens do Invoice", "dbgItens", dtsItens);
    // The product column holds a masked code beside its lookup button; the name gives way.
    dbgItens->setColumns({column("CDPRODUTO", 130, false, true), column("NMPRODUTO", 508, true),
                          column("VRUNITEINVOI", 100), column("VRITEM", 100, true)});
    dbgMensagens = newGridIn(panMensagem, GroupBox1, "GroupBox1", "Mensagens NF", "dbgMensagens", dtsDadosAdi);
    dbgMensagens->setColumns({column("CDMENSAGEM", 44, false, true), column("DSDADOADIINV", 778)});
    widenToTitles(dbgItens);
    widenToTitles(dbgMensagens);

    setTabOrder(edtNomeBaixa, dbgItens);
    setTabOrder(dbgItens, dbgMensagens);
}
