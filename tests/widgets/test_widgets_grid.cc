// The data grid: display through the fields, append on Down, post on row change and on
// leaving, refused posts, cancel, delete, column exit, edit button, focus requests.
#include "platform/data/errors.h"
#include "platform/widgets/cell_text_cache.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/edit.h"
#include "platform/widgets/mask.h"
#include "support.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;
using testsupport::EventLog;

namespace {

FieldDefs itemFields() {
    return {
        {"CDPRODUTO", FieldType::Text, 10, "Produto", false, false, ""},
        {"NMPRODUTO", FieldType::Text, 50, "Nome", false, false, ""},
        {"VRUNITEINVOI", FieldType::Float, 0, "Vr. s/ Imposto", false, false, ""},
        {"VRITEM", FieldType::Float, 0, "Vr. c/ Imposto", false, false, ""},
        {"NRSEQITINVOI", FieldType::Text, 4, "", true, false, ""},
    };
}

class GridForm : public testing::Test {
protected:
    void SetUp() override {
        ds = testsupport::makeDataSet(itemFields(),
                                      {{"P1", "Café", "1234,5", "1358,95", "1"}, {"P2", "Açúcar", "80", "90", "2"}});
        source.setDataSet(ds.get());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        first = new TEdit(window.get());
        layout->addWidget(first);
        grid = new TDBGrid(window.get());
        grid->setDataSource(&source);
        grid->addColumn("CDPRODUTO", 102, false, true);
        grid->addColumn("NMPRODUTO", 536, true);
        grid->addColumn("VRUNITEINVOI", 100);
        grid->addColumn("VRITEM", 100, true);
        other = new TEdit(window.get());
        layout->addWidget(grid);
        layout->addWidget(other);
        window->resize(900, 300);
        grid->setFocus();
        testsupport::showActive(window.get());
    }
    void TearDown() override {
        window.reset();
        source.setDataSet(nullptr);
    }

    QString cell(int row, int column) const {
        return grid->model()->index(row, column).data(Qt::DisplayRole).toString();
    }
    void select(int row, int column) { grid->setCurrentIndex(grid->model()->index(row, column)); }
    // Types into the current cell: the first key opens the editor, the rest go to it.
    void typeCell(const QString& text) {
        if (!text.isEmpty()) testsupport::typeText(grid, text.left(1));
        if (text.size() > 1) testsupport::typeText(nullptr, text.mid(1));
    }
    Field& f(const char* name) { return ds->FieldByName(name); }
    std::string valueAt(int row, const char* name) {
        std::string out;
        ds->withRow(row, [&] { out = f(name).AsString(); });
        return out;
    }

    GTestDialogs dialogs;
    std::unique_ptr<ClientDataSet> ds;
    DataSource source;
    std::unique_ptr<QWidget> window;
    TEdit* first = nullptr;  // before the grid in the tab order
    TDBGrid* grid = nullptr;
    TEdit* other = nullptr;
};

TEST_F(GridForm, ShowsFieldsThroughLabelsFormatsAndHandlers) {
    f("VRUNITEINVOI").DisplayFormat = "US$ ###,###,##0.00";
    f("CDPRODUTO").OnGetText = [](const Field& fld, bool) { return "<" + fld.AsString() + ">"; };
    grid->viewport()->update();
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Produto");
    EXPECT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), "Vr. c/ Imposto");
    EXPECT_EQ(grid->columnCount(), 4);  // the hidden sequence is not a column
    EXPECT_EQ(cell(0, 0), "<P1>");
    EXPECT_EQ(cell(0, 2), "US$ 1.234,50");
    EXPECT_EQ(cell(1, 1), "Açúcar");
    EXPECT_EQ(grid->columnWidth(1), 536);
    EXPECT_FALSE(grid->verticalHeader()->isVisible());  // no row indicator
}

// The smallest rectangle of a cell whose pixels differ from its background (its text).
QRect inkOf(const QImage& image, const QRect& cell) {
    const QRect inside = cell.adjusted(1, 1, -2, -2);
    const QRgb background = image.pixel(inside.topLeft());
    QRect ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST_F(GridForm, CellTextsArePaintedWhereAndAsThePlainDelegatePutsThem) {
    f("VRUNITEINVOI").DisplayFormat = "US$ ###,###,##0.00";
    grid->setColumnWidth(1, 40);  // "Açúcar" and "Café" elided
    select(0, 2);  // one selected cell, its text in the highlight colour
    const QImage ours = grid->viewport()->grab().toImage();
    QAbstractItemDelegate* cached = grid->itemDelegate();
    QStyledItemDelegate plain;
    grid->setItemDelegate(&plain);
    const QImage theirs = grid->viewport()->grab().toImage();
    grid->setItemDelegate(cached);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            const QRect cell = grid->visualRect(grid->model()->index(row, column));
            const QRect a = inkOf(ours, cell), b = inkOf(theirs, cell);
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            ASSERT_TRUE(a.isValid() && b.isValid());
            EXPECT_LE(std::abs(a.left() - b.left()), 1);
            EXPECT_LE(std::abs(a.right() - b.right()), 1);
            EXPECT_LE(std::abs(a.top() - b.top()), 1);
            EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1);
        }
}

TEST_F(GridForm, RepaintingTheSameCellsLaysOutNoTextAgainUntilTheFontChanges) {
    grid->viewport()->grab();
    const CellTextCache& texts = grid->cellTexts();
    EXPECT_EQ(texts.layouts(), 8);  // two rows of four texts
    grid->viewport()->grab();
    EXPECT_EQ(texts.layouts(), 8);
    QFont larger = grid->font();
    larger.setPointSize(larger.pointSize() + 3);
    grid->setFont(larger);
    grid->viewport()->grab();
    EXPECT_EQ(texts.layouts(), 16);
    EXPECT_EQ(texts.size(), 8);  // the texts of the old font are gone
}

TEST(CellTexts, AreElidedToTheirWidthAndKeptPerTextAndWidth) {
    CellTextCache cache;
    const QFont font = QApplication::font();
    const QString name = QStringLiteral("Café arábica tipo 2 peneira 17/18 – saca 60 kg");
    EXPECT_EQ(cache.text(name, font, 1000, Qt::ElideRight).text(), name);
    EXPECT_EQ(cache.text(name, font, 1000, Qt::ElideRight).text(), name);
    EXPECT_EQ(cache.layouts(), 1);
    const QString cut = cache.text(name, font, 60, Qt::ElideRight).text();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 60);
    EXPECT_EQ(cache.text(name, font, 60, Qt::ElideNone).text(), name);
    EXPECT_EQ(cache.layouts(), 3);
}

TEST(CellTexts, KeepTheMostRecentlyPaintedWithinTheCapacity) {
    CellTextCache cache(3);
    const QFont font = QApplication::font();
    const auto paint = [&](const char* text) { cache.text(QString::fromUtf8(text), font, 100, Qt::ElideRight); };
    for (const char* t : {"a", "b", "c", "a", "d"}) paint(t);  // "d" pushes out "b", the least recent
    EXPECT_EQ(cache.size(), 3);
    EXPECT_EQ(cache.layouts(), 4);
    for (const char* t : {"a", "c", "d"}) paint(t);
    EXPECT_EQ(cache.layouts(), 4);
    paint("b");
    EXPECT_EQ(cache.layouts(), 5);
}

TEST_F(GridForm, DownOnTheLastRowAppendsOnceAndUpDropsTheUntouchedRow) {
    select(1, 0);
    testsupport::key(Qt::Key_Down);
    EXPECT_EQ(ds->State(), DataSetState::Insert);
    EXPECT_EQ(ds->rowCountShown(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    testsupport::key(Qt::Key_Down);  // the new row is untouched: no second one
    EXPECT_EQ(ds->rowCountShown(), 3);
    testsupport::key(Qt::Key_Up);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(ds->rowCountShown(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 1);
}

TEST_F(GridForm, TypedRowIsPostedWhenTheRowChanges) {
    EventLog log;
    ds->BeforePost = [&](ClientDataSet& d) { log.add("post " + d.FieldByName("VRUNITEINVOI").AsString()); };
    select(0, 2);
    typeCell("5");
    EXPECT_TRUE(grid->editing());
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    testsupport::key(Qt::Key_Down);  // the editor passes Down to the grid
    EXPECT_EQ(log.joined(), "post 5");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(valueAt(0, "VRUNITEINVOI"), "5");
}

TEST_F(GridForm, RefusedPostKeepsTheRowTheChangesAndTheFocus) {
    ds->BeforePost = [](ClientDataSet&) { throw Error("O valor deve ser informado."); };
    dialogs.expectError("O valor deve ser informado.");
    select(0, 2);
    typeCell("7");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(f("VRUNITEINVOI").AsString(), "7");
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridForm, LeavingPostsAfterTheExitHandlerAndARefusalKeepsTheFocus) {
    EventLog log;
    grid->OnExit = [&] { log.add("exit " + f("VRUNITEINVOI").AsString()); };
    bool refuse = true;
    int enters = 0;
    grid->OnEnter = [&] { ++enters; };
    ds->BeforePost = [&](ClientDataSet&) {
        log.add("post");
        if (!refuse) return;
        f("CDPRODUTO").FocusControl();  // as a failing check does
        throw Error("O produto deve ser informado.");
    };
    dialogs.expectError("O produto deve ser informado.");
    select(0, 2);
    typeCell("9");
    other->setFocus();
    EXPECT_EQ(log.joined(), "exit 9, post");  // written before the exit handler, posted after it
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(enters, 0);  // refused: the grid was never left
    refuse = false;
    log.clear();
    other->setFocus();
    EXPECT_EQ(log.joined(), "exit 9, post");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(GridForm, ExitHandlerSendingTheUserElsewhereLeavesTheRowUnposted) {
    // The tax check of the header fails while leaving the grid: the user lands in the tax edit.
    auto* tax = new TEdit(window.get());
    window->layout()->addWidget(tax);
    tax->show();
    dialogs.expectError("% de Imposto deve ser Informado.");
    grid->OnExit = [&] {
        tax->setFocus();
        throw Error("% de Imposto deve ser Informado.");
    };
    bool posted = false;
    ds->BeforePost = [&](ClientDataSet&) { posted = true; };
    select(0, 2);
    typeCell("4");
    other->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), tax);
    EXPECT_FALSE(posted);
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(f("VRUNITEINVOI").AsString(), "4");  // written before the handler ran
}

// A list grid only shows the rows a form edits: leaving it while the form starts an edit
// or an insert (with defaults) must neither post nor cancel that row.
TEST_F(GridForm, LeavingAReadOnlyGridLeavesTheRowOfTheFormAlone) {
    grid->setReadOnly(true);
    ds->BeforePost = [](ClientDataSet&) { throw Error("não deveria postar"); };
    ds->OnNewRecord = [this](ClientDataSet&) { f("CDPRODUTO").SetAsString("P9"); };
    for (const DataSetState started : {DataSetState::Edit, DataSetState::Insert}) {
        SCOPED_TRACE(started == DataSetState::Edit ? "edit" : "insert");
        grid->setFocus();
        if (started == DataSetState::Edit) {
            ds->Edit();
            f("NMPRODUTO").SetAsString("Chá");
        } else {
            ds->Append();
        }
        other->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), other);
        EXPECT_EQ(ds->State(), started);
        EXPECT_EQ(f("CDPRODUTO").AsString(), started == DataSetState::Edit ? "P1" : "P9");
        ds->Cancel();
    }
}

TEST_F(GridForm, LeavingAnUntouchedNewRowDropsIt) {
    ds->BeforePost = [](ClientDataSet&) { throw Error("não deveria postar"); };
    select(1, 0);
    testsupport::key(Qt::Key_Down);
    ASSERT_EQ(ds->State(), DataSetState::Insert);
    other->setFocus();
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(ds->rowCountShown(), 2);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(GridForm, EscCancelsTheRow) {
    select(0, 2);
    typeCell("3");
    testsupport::key(Qt::Key_Return);  // commit the cell
    EXPECT_EQ(f("VRUNITEINVOI").AsString(), "3");
    testsupport::key(Qt::Key_Escape);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(f("VRUNITEINVOI").AsString(), "1234,5");
    EXPECT_EQ(cell(0, 2), "1234,5");
}

TEST_F(GridForm, CtrlDeleteAsksFirst) {
    dialogs.expectConfirmation(false, "Excluir registro?").expectConfirmation(true, "Excluir registro?");
    select(0, 0);
    testsupport::key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds->rowCountShown(), 2);
    testsupport::key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds->rowCountShown(), 1);
    EXPECT_EQ(cell(0, 0), "P2");
    EXPECT_EQ(ds->ChangeCount(), 1);
}

// After a delete the row that took the deleted one's place is current, in the dataset and
// in the grid (the view's own pick of a next row must not move the cursor once more).
TEST_F(GridForm, DeletingTheCurrentRowLeavesTheNextOneCurrent) {
    ds->Append();
    f("CDPRODUTO").SetAsString("P3");
    ds->Post();
    for (int deleted : {0, 1}) {
        SCOPED_TRACE(deleted);
        ds->setRecNo(deleted + 1);
        const std::string next = valueAt(deleted + 1, "CDPRODUTO");
        ds->Delete();
        EXPECT_EQ(ds->currentRow(), deleted);
        EXPECT_EQ(f("CDPRODUTO").AsString(), next);
        EXPECT_EQ(grid->currentIndex().row(), deleted);
        ds->Append();  // three rows again
        f("CDPRODUTO").SetAsString("P9");
        ds->Post();
    }
}

TEST_F(GridForm, ColumnExitSeesTheColumnBeingLeftWithItsTextWritten) {
    EventLog log;
    grid->OnColExit = [&] { log.add(grid->SelectedField()->FieldName() + "=" + grid->SelectedField()->AsString()); };
    select(0, 0);
    typeCell("X9");
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(log.joined(), "CDPRODUTO=X9");
    EXPECT_EQ(grid->SelectedIndex(), 2);  // the next editable column
}

// Tab passes the read-only name and value with tax by; a read-only grid is left at once.
TEST_F(GridForm, TabWalksTheEditableCellsAppendsPastTheLastAndLeavesFromAnUntouchedRow) {
    select(0, 0);
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 2));
    testsupport::key(Qt::Key_Tab);  // last editable column: next row, first column
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 0));
    testsupport::key(Qt::Key_Tab, Qt::ShiftModifier);  // and back
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 2));
    select(0, 0);
    testsupport::key(Qt::Key_Tab, Qt::ShiftModifier);  // before the first cell: out, backwards
    EXPECT_EQ(QApplication::focusWidget(), first);
    grid->setFocus();
    select(1, 2);
    testsupport::key(Qt::Key_Tab);  // past the last cell: a new row
    EXPECT_EQ(ds->State(), DataSetState::Insert);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(2, 0));
    testsupport::key(Qt::Key_Tab);
    testsupport::key(Qt::Key_Tab);  // the new row is untouched: Tab leaves the grid and drops it
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_EQ(ds->rowCountShown(), 2);

    grid->setReadOnly(true);
    grid->setFocus();
    select(0, 0);
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), other);
    EXPECT_EQ(ds->currentRow(), 0);
}

// Ctrl+Tab leaves from any cell, its editor open or not, and Ctrl+Shift+Tab backwards;
// the typed cell is written and the row posted on the way out.
TEST_F(GridForm, CtrlTabLeavesTheGridForwardsAndBackwards) {
    select(0, 0);
    testsupport::key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), other);
    grid->setFocus();
    select(1, 2);
    typeCell("7");
    ASSERT_TRUE(grid->editing());
    testsupport::key(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(valueAt(1, "VRUNITEINVOI"), "7");
}

TEST_F(GridForm, EnterOrADoubleClickOnAReadOnlyGridsRowOpensIt) {
    int opened = 0;
    grid->OnOpenRow = [&] { ++opened; };
    select(1, 0);
    testsupport::key(Qt::Key_Return);  // an editable grid: no row is opened
    EXPECT_EQ(opened, 0);
    grid->setReadOnly(true);
    testsupport::key(Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    testsupport::key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(opened, 2);
    const QRect r = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(opened, 2);  // a click only selects
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(ds->currentRow(), 1);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(GridForm, RaisingColumnExitKeepsTheColumn) {
    dialogs.expectError("Produto não cadastrado.");
    grid->OnColExit = [&] {
        if (grid->SelectedField()->FieldName() == "CDPRODUTO") {
            f("CDPRODUTO").Clear();
            f("CDPRODUTO").FocusControl();
            throw Error("Produto não cadastrado.");
        }
    };
    select(0, 0);
    typeCell("ZZ");
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(f("CDPRODUTO").AsString(), "");
}

TEST_F(GridForm, EditButtonByKeyAndMouseAndThePickShowsInTheEditor) {
    int clicks = 0;
    grid->OnEditButtonClick = [&] {
        ++clicks;
        ds->Edit();
        f("CDPRODUTO").SetAsString("P7");
        f("NMPRODUTO").SetAsString("Chá");
    };
    select(0, 0);
    testsupport::key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(cell(0, 1), "Chá");
    const QRect r = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 4, r.center().y()));
    EXPECT_EQ(clicks, 2);
    select(0, 2);  // not an ellipsis column: nothing
    testsupport::key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
}

TEST_F(GridForm, FocusRequestSelectsTheFieldsColumn) {
    other->setFocus();
    f("VRUNITEINVOI").FocusControl();
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(grid->SelectedField(), &f("VRUNITEINVOI"));
}

TEST_F(GridForm, MaskedCodeEditorStartsMaskedAndWritesOnlyWhatWasTyped) {
    f("CDPRODUTO").OnGetText = [](const Field& fld, bool) { return FormatMaskText(">AA-9;0", fld.AsString()); };
    ds->Edit();
    f("CDPRODUTO").SetAsString("ab1");
    ds->Post();
    select(0, 0);
    testsupport::key(Qt::Key_F2);  // open the editor, type nothing
    ASSERT_TRUE(grid->editing());
    EXPECT_EQ(QApplication::focusWidget()->property("text").toString(), "AB-1");
    other->setFocus();
    EXPECT_EQ(f("CDPRODUTO").AsString(), "ab1");  // untouched: the stored code stays raw
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    grid->setFocus();
    select(0, 0);
    typeCell("CD-2");
    other->setFocus();
    EXPECT_EQ(f("CDPRODUTO").AsString(), "CD-2");  // typed: the field gets what the editor holds
}

// A read-only cell is never edited; what is typed on it goes into the next editable cell of
// the row, and with none to its right nothing is edited.
TEST_F(GridForm, ReadOnlyColumnsDoNotEdit) {
    select(0, 1);
    typeCell("7");
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_TRUE(grid->editing());
    testsupport::key(Qt::Key_Return);
    EXPECT_EQ(ds->FieldByName("NMPRODUTO").AsString(), "Café");
    EXPECT_EQ(ds->FieldByName("VRUNITEINVOI").AsString(), "7");
    ds->Cancel();

    select(0, 3);
    typeCell("7");
    EXPECT_FALSE(grid->editing());
    EXPECT_EQ(grid->currentIndex().column(), 3);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(GridForm, RefusedBeforeEditOpensNoEditor) {
    ds->BeforeEdit = [](ClientDataSet&) { throw Abort(); };
    select(0, 2);
    typeCell("5");
    EXPECT_FALSE(grid->editing());
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(GridForm, TypingIntoAnEmptyGridStartsItsFirstRow) {
    auto empty = testsupport::makeDataSet(itemFields(), {});
    source.setDataSet(empty.get());
    grid->setFocus();
    grid->setSelectedIndex(2);
    typeCell("42");
    EXPECT_EQ(empty->State(), DataSetState::Insert);
    testsupport::key(Qt::Key_Return);
    EXPECT_EQ(empty->FieldByName("VRUNITEINVOI").AsString(), "42");
    source.setDataSet(nullptr);
}

TEST_F(GridForm, APickOnAnEmptyGridStartsARowThatLeavingPosts) {
    auto empty = testsupport::makeDataSet(itemFields(), {});
    source.setDataSet(empty.get());
    grid->setFocus();
    grid->setSelectedIndex(0);
    grid->OnEditButtonClick = [&] {
        empty->Edit();  // no rows: a new one
        empty->FieldByName("CDPRODUTO").SetAsString("P9");
    };
    testsupport::key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(empty->State(), DataSetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "P9");
    other->setFocus();
    EXPECT_EQ(empty->State(), DataSetState::Browse);
    EXPECT_EQ(empty->RecordCount(), 1);
    source.setDataSet(nullptr);
}

// What the grid's model tells its view, one line per signal.
struct ModelSignals {
    explicit ModelSignals(QAbstractItemModel* m) {
        QObject::connect(m, &QAbstractItemModel::modelReset, [this] { log.add("reset"); });
        QObject::connect(m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            log.add("inserted " + std::to_string(first) + "-" + std::to_string(last));
        });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            log.add("removed " + std::to_string(first) + "-" + std::to_string(last));
        });
        QObject::connect(m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
            log.add("changed " + std::to_string(from.row()) + "," + std::to_string(from.column()) + "-" +
                    std::to_string(to.row()) + "," + std::to_string(to.column()));
        });
    }
    EventLog log;
};

TEST_F(GridForm, APassWithControlsDisabledShowsOnceAtTheEnd) {
    ModelSignals seen(grid->model());
    ds->DisableControls();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        f("VRITEM").SetAsFloat(1.5);
        ds->Post();
    }
    EXPECT_EQ(seen.log.joined(), "");
    ds->EnableControls();
    EXPECT_EQ(seen.log.joined(), "changed 0,0-1,3");
    EXPECT_EQ(cell(0, 3), "1,5");
    EXPECT_EQ(cell(1, 3), "1,5");
    EXPECT_EQ(grid->currentIndex().row(), 1);  // the last row stays current
}

}  // namespace

// Another content in the same columns (the next invoice's items, a sort) is told as the rows
// that came, went or changed: the widths a user set stay, the dataset's current row is the
// grid's, the sort arrow follows the index.
TEST_F(GridForm, NewContentInTheSameColumnsIsToldAsRowsAndKeepsWidthsCurrentRowAndArrow) {
    grid->setSortByTitle(true);
    grid->setColumnWidth(1, 300);  // as a drag of its title's edge leaves it
    select(1, 2);
    ModelSignals seen(grid->model());
    auto three = testsupport::makeDataSet(itemFields(), {{"P3", "Milho", "1", "2", "1"},
                                                         {"P4", "Soja", "3", "4", "2"},
                                                         {"P5", "Trigo", "5", "6", "3"}});
    ds->SetData(three->Data());
    EXPECT_EQ(seen.log.joined(), "inserted 2-2, changed 0,0-1,3");
    EXPECT_EQ(cell(2, 1), "Trigo");
    EXPECT_EQ(grid->columnWidth(1), 300);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 2));  // the load's first row, same column

    seen.log.clear();
    ds->setIndex("NMPRODUTO", true);
    EXPECT_EQ(seen.log.joined(), "changed 0,0-2,3");
    EXPECT_EQ(cell(0, 1), "Trigo");
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    seen.log.clear();
    auto one = testsupport::makeDataSet(itemFields(), {{"P1", "Café", "1234,5", "1358,95", "1"}});
    ds->setRecNo(3);
    ds->SetData(one->Data());
    EXPECT_EQ(seen.log.joined(), "removed 1-2, changed 0,0-0,3");
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 2));
    EXPECT_TRUE(grid->horizontalHeader()->isSortIndicatorShown());  // the index outlives the load
    EXPECT_EQ(grid->columnWidth(1), 300);

    // Other columns bind again: one reset, widths as designed.
    seen.log.clear();
    grid->setColumns({TColumn{"NMPRODUTO", {}, 200, false, false}});
    EXPECT_EQ(seen.log.joined(), "reset");
    EXPECT_EQ(grid->columnWidth(0), 200);
}

// Content told again while a cell is typed closes its editor, as before, and leaves the row
// being edited current; typing again opens a new editor there.
TEST_F(GridForm, NewContentWhileTypingClosesTheEditorAndKeepsTheRow) {
    select(1, 2);
    typeCell("5");
    ASSERT_TRUE(grid->editing());
    ds->DisableControls();
    f("VRITEM").SetAsFloat(9);  // a handler's pass over the row
    ds->EnableControls();
    EXPECT_FALSE(grid->editing());
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 2));
    typeCell("7");
    EXPECT_TRUE(grid->editing());
    testsupport::key(Qt::Key_Return);
    EXPECT_EQ(valueAt(1, "VRUNITEINVOI"), "7");
    EXPECT_EQ(valueAt(1, "VRITEM"), "9");
}

TEST_F(GridForm, TitleClickSortsTheDataSetAscendingThenDescendingKeepingTheCurrentRow) {
    QHeaderView* header = grid->horizontalHeader();
    const auto clickTitle = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    clickTitle(1);
    EXPECT_EQ(ds->indexFieldName(), "") << "sorting by title is off by default";

    grid->setSortByTitle(true);
    clickTitle(1);
    EXPECT_EQ(cell(0, 1), "Açúcar");
    EXPECT_EQ(ds->FieldByName("CDPRODUTO").AsString(), "P1");  // Café, now the second row
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    clickTitle(1);
    EXPECT_EQ(cell(0, 1), "Café");
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Typing, then a title click: the cell is written and posted before the rows move.
    select(0, 2);
    typeCell("5");
    clickTitle(2);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(cell(0, 2), "5");
    EXPECT_EQ(ds->FieldByName("CDPRODUTO").AsString(), "P1");
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(GridForm, TypingOnAReadOnlyGridFindsInTheSortedColumnIgnoringAccentsAndCase) {
    grid->setReadOnly(true);
    ds->setIndex("NMPRODUTO");  // Açúcar, Café
    select(0, 0);
    EXPECT_EQ(grid->findRow("CAFE"), 1);
    EXPECT_EQ(grid->findRow("acu"), 0);
    EXPECT_EQ(grid->findRow("x"), -1);
    QTest::keyClicks(grid, "cafe");
    EXPECT_EQ(ds->FieldByName("CDPRODUTO").AsString(), "P1");
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

// A click on the current cell of a new row, then typing: the text goes into that row.
TEST_F(GridForm, ClickOnTheNewRowsCurrentCellThenTypingFillsTheNewRow) {
    select(1, 0);
    testsupport::key(Qt::Key_Down);
    ASSERT_EQ(ds->State(), DataSetState::Insert);
    ASSERT_EQ(grid->currentIndex(), grid->model()->index(2, 0));
    const QRect r = grid->visualRect(grid->model()->index(2, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    typeCell("P9");
    QApplication::processEvents();
    EXPECT_EQ(ds->State(), DataSetState::Insert);
    EXPECT_EQ(ds->currentRow(), 2);
    testsupport::key(Qt::Key_Return);
    EXPECT_EQ(valueAt(2, "CDPRODUTO"), "P9");
    EXPECT_EQ(valueAt(0, "CDPRODUTO"), "P1");
}
