// The invoice screen's layout, read off the real widgets of a screen opened on the demo data.
#include "host/btn_pesquisa.h"
#include "platform/widgets/controls.h"
#include "tests/module/screen_fixture.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTest>

namespace {

using platform::Color;

// Fixture that gives each test its own open screen, reached through f, showing the form page of an
// invoice without a note. The screen is opened first, then the dataset is moved, then the page is
// changed, so what the tests read is the form of the row chosen here.
class ScreenLayout : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        f = openScreen();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests use f without
        // checking it again.
        ASSERT_NE(f, nullptr);
        // An invoice without a note, whose form is enabled: earlier tests (in any order) may
        // have deleted the demo's first one, and the next may have its note.
        while (!f->cdsInvoice.Eof() &&
               f->cdsInvoice.FieldByName("NRLANCTONF").AsString().find_first_not_of(' ') != std::string::npos)
            f->cdsInvoice.Next();
        // The loop above has two ways out: a row whose NRLANCTONF is empty or only blanks, or the
        // end of the data. This tells them apart, since at the end there is no suitable invoice to
        // show.
        ASSERT_FALSE(f->cdsInvoice.Eof()) << "the demo list has an invoice without a note";
        f->pgcPadrao->SetActivePage(f->tshFormulario);
        // Qt applies part of its layout work through posted events, so they are run before a test
        // reads a position or size.
        flushEvents();
    }
    // Looks the widget up by object name and by type, so one with the right name but another class
    // counts as missing. The failure is recorded here but does not stop the test: callers only
    // have to skip the row when they get null, and the remaining rows are still checked.
    template <class T = QWidget>
    T* child(const char* name) {
        T* w = f->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TfrmInvoice* f = nullptr;
};

// A widget's expected geometry, in the coordinates of its own parent, as QWidget::geometry()
// reports it.
struct Placed {
    const char* name;
    int left, top, width, height;
};

TEST_F(ScreenLayout, FrameToolbarAndPagesHaveTheirSizes) {
    // The three bands stack without a gap over the whole screen: 28 for the toolbar, 502 more
    // reach 530, and 37 more reach 567, the height expected below. A change to one band's height
    // must be made up in another or in the screen's size.
    const Placed frame[] = {
        {"panMenu", 0, 0, 910, 28},    {"pgcPadrao", 0, 28, 910, 502}, {"panNavigator", 0, 530, 910, 37},
        {"sbtFiltro", 181, 4, 21, 21}, {"btnGerarNF", 216, 4, 20, 21}, {"sbtImprimir", 251, 4, 21, 21},
        {"sbtAjuda", 288, 4, 21, 21},  {"sbtFechar", 324, 4, 21, 21},  {"btnSalvarXml", 385, 4, 20, 21},
    };
    EXPECT_EQ(f->size(), QSize(910, 567));
    for (const Placed& p : frame) {
        if (QWidget* w = child(p.name)) {
            EXPECT_EQ(w->geometry(), QRect(p.left, p.top, p.width, p.height)) << p.name;
        }
    }
    // The form page: the header panel on top, the items and NF messages below, 3 pixels
    // in from the page's panel, whose width is the page control's client width.
    // The page's client area depends on the tab bar's font: 474 high at design.
    EXPECT_NEAR(f->panFormulario->height(), 474, 2);
    // The 3 pixel margin counts on both sides, hence 6. Going down, the header ends at 3 + 134 =
    // 137, the note's line at 137 + 26 = 163, and the scroll area takes what is left but for the
    // lower margin: 163 + 3 = 166, so 474 - 166 = 308 at the designed height. Changing either
    // fixed height moves all the numbers after it.
    const int inner = f->panFormulario->width() - 6;
    EXPECT_EQ(f->panEmpresa->geometry(), QRect(3, 3, inner, 134));
    EXPECT_EQ(f->panNFe->geometry(), QRect(3, 137, inner, 26));  // the note's state, one line
    EXPECT_EQ(f->scbFormulario->geometry(), QRect(3, 163, inner, f->panFormulario->height() - 166));
    EXPECT_EQ(f->dbgPadrao->height(), f->panFolhaDados->height() - 6);

    EXPECT_EQ(f->lblCodTela->Caption(), "COT06000");
    EXPECT_EQ(f->sbtFiltro->Hint(), "Filtrar");
    EXPECT_TRUE(f->sbtFiltro->isEnabled());
    EXPECT_EQ(f->btnGerarNF->Hint(), "Gerar Nota Fiscal");

    const QList<QAction*> menu = f->mnuManutencao->actions();
    // Guards the index size() - 2 on the next line, which must not be negative.
    ASSERT_GE(menu.size(), 2);
    EXPECT_TRUE(menu[menu.size() - 2]->isSeparator());
    EXPECT_EQ(menu.back(), f->mnuFiltro);
    EXPECT_EQ(f->mnuFiltro->Caption(), "Filtrar in&voices");
    EXPECT_EQ(f->mnuFiltro->ShortCut(), 16460);
}

TEST_F(ScreenLayout, HeaderPanelControlsHaveTheirPlacesColoursAndLimits) {
    // One row per edit of the header panel. The height is not in the row because it is 21 for all
    // of them.
    struct EditRow {
        const char* name;
        const char* field;
        int left, top, width;
        Color color;
        bool enabled;
        int maxLength;  // 0: not checked
    };
    using platform::clBtnFace;
    using platform::clInfoBk;
    using platform::clWindow;
    // Colour and state go together in this table: the edits marked false have the button face
    // colour, and the others have the info colour, except edtEmbarque, which has the plain window
    // colour. The wide edits at the right share one right edge: 536 + 353, 338 + 551 and 590 + 299
    // all give 889.
    const EditRow edits[] = {
        {"edtFilial", "CDFILIAL", 104, 8, 44, clInfoBk, true, 0},
        {"edtNomeFilial", "NMFILIAL", 181, 8, 273, clBtnFace, false, 0},
        {"edtNomeEmpresa", "NMEMPRESA", 536, 8, 353, clBtnFace, false, 0},
        {"edtCliente", "NRINSJURCLIE", 104, 32, 200, clInfoBk, true, 21},
        {"edtNomeCliente", "NMFANTCLIE", 338, 32, 551, clBtnFace, false, 0},
        {"edtIndice", "CDINDICE", 104, 56, 44, clInfoBk, true, 0},
        {"edtNomeIndice", "NMINDICE", 181, 56, 272, clBtnFace, false, 0},
        {"edtBaixa", "CDTPBAIXAREC", 535, 56, 22, clInfoBk, true, 0},
        {"edtNomeBaixa", "NMTPBAIXAREC", 590, 56, 299, clBtnFace, false, 0},
        {"edtImposto", "VRPEACRINVOI", 104, 80, 52, clInfoBk, true, 6},
        {"edtEmbarque", "DSLOCAEMBARQ", 104, 104, 351, clWindow, true, 0},
        {"edtNumero", "NRINVOICE", 536, 104, 90, clBtnFace, false, 0},
    };
    for (const EditRow& r : edits) {
        auto* e = child<platform::TDBEdit>(r.name);
        if (!e) continue;
        // Being a direct child of the header panel is what makes the coordinates in the table
        // relative to that panel.
        EXPECT_EQ(e->parentWidget(), f->panEmpresa) << r.name;
        EXPECT_EQ(e->geometry(), QRect(r.left, r.top, r.width, 21)) << r.name;
        EXPECT_EQ(e->dataField(), r.field) << r.name;
        EXPECT_EQ(e->dataSource(), f->dtsPadrao) << r.name;
        EXPECT_TRUE(e->color() == r.color) << r.name;
        // Edits that only show a name are never enabled; the others follow the screen state.
        if (!r.enabled) {
            EXPECT_FALSE(e->isEnabled()) << r.name;
        }
        if (r.maxLength) {
            EXPECT_EQ(e->maxLength(), r.maxLength) << r.name;
        }
    }

    // Name, field, left and colour; the top of 80 and the size of 121 by 21 are common to the
    // three. The last one ends at 768 + 121 = 889, in line with the wide edits above.
    const std::tuple<const char*, const char*, int, Color> dates[] = {
        {"dbdEmiss", "DTINVOICE", 264, clInfoBk},
        {"dbdVenc", "DTVENINVOICE", 509, clInfoBk},
        {"dbdReceb", "DTRECINVOICE", 768, clWindow},
    };
    for (const auto& [name, field, left, color] : dates) {
        auto* d = child<platform::TDBDateEditPlus>(name);
        if (!d) continue;
        EXPECT_EQ(d->geometry(), QRect(left, 80, 121, 21)) << name;
        EXPECT_EQ(d->dataField(), field) << name;
        EXPECT_TRUE(d->color() == color) << name;
    }

    // Name, caption, left and top. The tops are those of the edit rows, 8, 32, 56, 80 and 104,
    // which is a height of 21 plus a gap of 3, and the labels are as high as the edits, so each
    // shares its row's band.
    const std::tuple<const char*, const char*, int, int> labels[] = {
        {"lblFilial", "Filial", 8, 8},
        {"lblEmpresa", "Empresa", 464, 8},
        {"Label3", "Cliente", 8, 32},
        {"Label4", "Índice", 8, 56},
        {"Label8", "Baixa", 463, 56},
        {"Label1", "% de Imposto", 9, 80},
        {"Label7", "Data Emissão", 168, 80},
        {"Label5", "Data Vencimento", 398, 80},
        {"Label10", "Data Recebimento", 648, 80},
        {"Label6", "Embarque", 8, 104},
        {"lblNumero", "Nº Invoice", 464, 104},
    };
    for (const auto& [name, caption, left, top] : labels) {
        auto* l = child<platform::TLabel>(name);
        if (!l) continue;
        EXPECT_EQ(l->Caption(), caption) << name;
        EXPECT_EQ(l->pos(), QPoint(left, top)) << name;
        EXPECT_EQ(l->height(), 21) << name;
        EXPECT_TRUE(l->font().bold()) << name;
    }
    // The form shows which invoice it is.
    EXPECT_EQ(f->edtNumero->text().toStdString(), f->cdsInvoice.FieldByName("NRINVOICE").AsString());
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(f->edtNumero->text().isEmpty());

    // Name, left, top, the edit served, the source of the rows to pick from, the title and the
    // message for an empty list. Each button sits between its code edit and the name edit:
    // edtFilial ends at 104 + 44 = 148, btpFilial covers 154 to 175, and edtNomeFilial starts at
    // 181.
    const std::tuple<const char*, int, int, QWidget*, platform::DataSource*, const char*, const char*> lookups[] = {
        {"btpFilial", 154, 8, f->edtFilial, f->dtsEmpresaAux, "Filial", "Não existem filiais cadastradas"},
        {"btpCliente", 311, 32, f->edtCliente, f->dtsClienteAux, "Cliente", "Não existem clientes cadastrados"},
        {"btpIndice", 154, 56, f->edtIndice, f->dtsIndiceAux, "Índice", "Não existem índices cadastrados"},
        {"btpBaixa", 563, 56, f->edtBaixa, f->dtsTPBaixaRecAux, "Tipos de Baixa", "Não existem tipos cadastrados."},
    };
    for (const auto& [name, left, top, associate, source, title, empty] : lookups) {
        auto* b = child<host::TBtnPesquisa>(name);
        if (!b) continue;
        EXPECT_EQ(b->geometry(), QRect(left, top, 21, 21)) << name;
        EXPECT_EQ(b->toolTip(), "Pesquisar") << name;
        EXPECT_EQ(b->Associate(), associate) << name;
        EXPECT_EQ(b->DataSource, source) << name;
        EXPECT_EQ(b->Title, title) << name;
        EXPECT_EQ(b->EmptyError, empty) << name;
    }
}

TEST_F(ScreenLayout, TabFromTheBranchVisitsTheHeaderInTypingOrderThenTheItems) {
    // Keyboard focus exists only in the active window. Without this wait
    // QApplication::focusWidget() could be null, and the walk below uses it as the target of each
    // key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    // The branch of a numbered invoice is disabled: its place in the order is checked on
    // the chain, the walk starts at the client.
    EXPECT_EQ(f->edtFilial->nextInFocusChain(), f->edtCliente);
    f->edtCliente->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), f->edtCliente);
    std::vector<std::string> visited;
    // One Tab per name in the expected list, so the two must change together. The focused widget
    // is read again at each step because every key goes to where the previous one led.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    const std::vector<std::string> expected{"edtIndice", "edtBaixa", "edtImposto",  "dbdEmiss",
                                            "dbdVenc",   "dbdReceb", "edtEmbarque", "dbgItens"};
    EXPECT_EQ(visited, expected);
}

TEST_F(ScreenLayout, GridsShowTheirColumnsAndTheSplitterResizesOnlyTheLowerArea) {
    struct ColumnRow {
        platform::TDBGrid* grid;
        int index;
        const char* field;
        const char* title;
        int width;  // -1: the field's default
        bool readOnly, ellipsis;
    };
    // The table names every column of the three grids, 4, 2 and 8, matching the counts checked
    // after the loop. A new column therefore needs both a row here and a higher count there.
    const ColumnRow columns[] = {
        {f->dbgItens, 0, "CDPRODUTO", "Produto", 130, false, true},
        {f->dbgItens, 1, "NMPRODUTO", "Nome", 508, true, false},
        {f->dbgItens, 2, "VRUNITEINVOI", "Vr. s/ Imposto", 100, false, false},
        {f->dbgItens, 3, "VRITEM", "Vr. c/ Imposto", 100, true, false},
        {f->dbgMensagens, 0, "CDMENSAGEM", "Código", 44, false, true},
        {f->dbgMensagens, 1, "DSDADOADIINV", "Descrição", 778, false, false},
        {f->dbgPadrao, 0, "CDFILIAL", "Filial", 50, false, false},
        {f->dbgPadrao, 1, "NRINVOICE", "Nº Invoice", -1, false, false},
        {f->dbgPadrao, 2, "NMFANTCLIE", "Cliente", -1, false, false},
        {f->dbgPadrao, 3, "DTINVOICE", "Data Emissão", -1, false, false},
        {f->dbgPadrao, 4, "DTVENINVOICE", "Data Venc.", -1, false, false},
        {f->dbgPadrao, 5, "DTRECINVOICE", "Data Receb.", -1, false, false},
        {f->dbgPadrao, 6, "NRLANCTONF", "Nº Nota Fiscal", -1, false, false},
        {f->dbgPadrao, 7, "IDSITUACAONFE", "Situação NF-e", 115, false, false},
    };
    for (const ColumnRow& c : columns) {
        const std::string where = c.grid->objectName().toStdString() + "." + c.field;
        // Must come before the column is indexed; a grid with too few columns ends the test here
        // instead of reading past its end.
        ASSERT_LT(c.index, static_cast<int>(c.grid->Columns().size())) << where;
        const platform::TColumn& col = c.grid->Columns()[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(col.FieldName, c.field) << where;
        EXPECT_EQ(c.grid->model()->headerData(c.index, Qt::Horizontal).toString().toStdString(), c.title) << where;
        // The designed width, unless the title needs more in this font: a title shows whole.
        const int titleWidth = c.grid->horizontalHeader()->sectionSizeHint(c.index);
        EXPECT_GE(c.grid->columnWidth(c.index), titleWidth) << where << " cuts its title";
        // The exact width is required only where the title fits in it. For CDMENSAGEM, designed at
        // 44, a title needing 40 means the column must be exactly 44, while one needing 50 leaves
        // only the check above. Columns with -1 get that check alone.
        if (c.width > 0 && titleWidth <= c.width) {
            EXPECT_EQ(c.grid->columnWidth(c.index), c.width) << where;
        }
        EXPECT_EQ(col.ReadOnly, c.readOnly) << where;
        EXPECT_EQ(col.ButtonEllipsis, c.ellipsis) << where;
    }
    EXPECT_EQ(f->dbgItens->Columns().size(), 4u);
    EXPECT_EQ(f->dbgMensagens->Columns().size(), 2u);
    EXPECT_EQ(f->dbgPadrao->Columns().size(), 8u);
    for (platform::TDBGrid* g : {f->dbgItens, f->dbgMensagens}) {
        EXPECT_TRUE(g->color() == platform::clInfoBk);
        EXPECT_FALSE(g->font().bold());
    }
    EXPECT_EQ(f->GroupBox2->title(), "Itens do Invoice");
    EXPECT_EQ(f->GroupBox1->title(), "Mensagens NF");

    // The NF messages fill what the items (181) and the handle leave: 150 at design, less
    // the note's line above.
    const int lower = f->Splitter1->height() - 3;
    EXPECT_EQ(f->panItens->height(), 181);
    EXPECT_EQ(f->panMensagem->height(), lower - 181);
    // At the designed height the splitter has 308 pixels, the items take 181 and the handle 3,
    // which leaves 124, the same as 150 - 26. The tolerance of 2 is the one allowed for the form
    // panel's height, which varies with the tab bar's font.
    EXPECT_NEAR(f->panMensagem->height(), 150 - 26, 2);
    EXPECT_EQ(f->Splitter1->handleWidth(), 3);

    // Drag the handle 30 pixels down: the items grow, the NF messages shrink, the header stays.
    QSplitterHandle* handle = f->Splitter1->handle(1);
    const QPoint start(handle->width() / 2, 1);
    // sendEvent delivers at once, so each step of the drag has been handled before the next is
    // sent. The buttons argument is the state after the event, which is why the release passes
    // NoButton.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(0, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(0, 30), Qt::NoButton);
    flushEvents();
    // Asks for at least 25 of the 30 pixels dragged, leaving a little slack. The next check is
    // exact: the two panels must still add up to the same height, so whatever the items gain the
    // messages lose.
    EXPECT_GE(f->panItens->height(), 181 + 25);
    EXPECT_EQ(f->panItens->height() + f->panMensagem->height(), lower);
    EXPECT_EQ(f->panEmpresa->height(), 134);
}

}  // namespace

namespace {

// Formats a rectangle for failure messages as position then size: the toolbar at its designed size
// reads "(0,0 910x28)".
std::string rectText(const QRect& r) {
    return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

// Every toolbar control lies inside the toolbar and apart from the others and the code.
void expectToolbarWhole(TfrmInvoice& f) {
    const QList<QWidget*> parts = f.panMenu->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // With no children the loops would check nothing and pass. The assertion leaves only this
    // helper, and the calling test goes on.
    ASSERT_FALSE(parts.isEmpty());
    for (QWidget* a : parts) {
        if (a->isHidden()) continue;
        EXPECT_TRUE(f.panMenu->rect().contains(a->geometry())) << a->objectName().toStdString();
        // Goes over the whole list again, so an overlapping pair is reported twice, once from each
        // side. Controls that merely touch pass: one at 0 with width 10 does not intersect one
        // starting at 10.
        for (QWidget* b : parts) {
            if (a != b && !b->isHidden()) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " " << rectText(a->geometry()) << " over "
                    << b->objectName().toStdString() << " " << rectText(b->geometry());
            }
        }
    }
    EXPECT_EQ(f.panMenu->width(), f.width());
    // The screen's geometry is in the coordinates of its MDI window, so this holds only when the
    // window's frame cuts no part of the screen off.
    EXPECT_TRUE(f.subWindow()->rect().contains(f.geometry()));
}

TEST_F(ScreenLayout, CascadeKeepsTheDesignedSizeAndNoWindowSizeCutsTheToolbar) {
    // Taken before the cascade, since arranging the windows may change their size.
    const QSize designed = f->subWindow()->size();
    mdi_->cascadeSubWindows();
    flushEvents();
    EXPECT_EQ(f->subWindow()->size(), designed);
    expectToolbarWhole(*f);

    // The smallest the user can make it, in an area too small for it.
    main_->resize(300, 200);
    flushEvents();
    f->subWindow()->resize(10, 10);
    mdi_->tileSubWindows();
    flushEvents();
    // The window was asked to be 10 wide, and the width is read after tiling in the shrunken area,
    // so neither step may leave it that narrow.
    EXPECT_GT(f->subWindow()->width(), 10);
    expectToolbarWhole(*f);
}

}  // namespace
