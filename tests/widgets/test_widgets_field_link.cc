// The one binding every data-aware control shares: texts written through the field's
// set-text handler by edits, date edits and grid cells alike, and controls that outlive
// their dataset whatever the order of destruction.
#include "platform/data/errors.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/date_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/edit.h"
#include "platform/widgets/mask.h"
#include "support.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

namespace {

// Groups of 2, 3 and 5 digits: the ten stored characters "0100200004" are shown as "01.002.00004",
// twelve characters, which is longer than the field itself.
constexpr const char* kProductMask = "99.999.99999;0";

FieldDefs itemFields() {
    return {
        {"CDPRODUTO", FieldType::Text, 10, "Produto", false, false, ""},
        {"DTENTREGA", FieldType::Date, 0, "Entrega", false, false, ""},
    };
}

// A form like the screens: the dataset is a member, so it dies before the child controls.
class ItemForm : public QWidget {
public:
    ItemForm() {
        ds = testsupport::makeDataSet(itemFields(), {{"0100200004", "05/03/2024"}});
        // The source is a child of the form while `ds` is a member, so on destruction the dataset
        // goes first and the source and controls must cope with its absence.
        source = new DataSource(this);
        source->setDataSet(ds.get());
        auto* layout = new QVBoxLayout(this);
        edit = new TDBEdit(this);
        edit->setDataSource(source);
        edit->setDataField("CDPRODUTO");
        date = new TDBDateEditPlus(this);
        date->setDataSource(source);
        date->setDataField("DTENTREGA");
        grid = new TDBGrid(this);
        grid->setDataSource(source);
        grid->addColumn("CDPRODUTO", 140);
        grid->addColumn("DTENTREGA", 100);
        other = new TEdit(this);
        // The casts give the list one element type; a range-for over pointers to different classes
        // would not compile.
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(date), static_cast<QWidget*>(grid),
                           static_cast<QWidget*>(other)})
            layout->addWidget(w);
        resize(500, 300);
    }

    std::unique_ptr<ClientDataSet> ds;
    DataSource* source;
    TDBEdit* edit;
    TDBDateEditPlus* date;
    TDBGrid* grid;
    TEdit* other;
};

class FieldLinkForm : public testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<ItemForm>();
        // The two handlers are a pair: this one adds the mask for display, the next one takes it
        // off before storing.
        code().OnGetText = [](const Field& f, bool) { return FormatMaskText(kProductMask, f.AsString()); };
        code().OnSetText = [this](Field& f, const std::string& text) {
            // Keeps the text exactly as the control passed it, mask included, so the tests can
            // tell what was typed from what was stored.
            written.push_back(text);
            f.SetAsString(maskedValue(kProductMask, text));
        };
        // The edit loaded its text before the handlers existed, so it is read again to show the
        // masked form.
        form->edit->reset();
        form->other->setFocus();
        testsupport::showActive(form.get());
    }

    Field& code() { return form->ds->FieldByName("CDPRODUTO"); }
    // Works on the first row. The first character goes to the grid, which opens the cell editor;
    // the rest is sent without naming a widget, because by then the editor should have the focus.
    // A one-character text leaves nothing for the second step.
    void typeIntoCell(int column, const QString& text) {
        form->grid->setFocus();
        form->grid->setCurrentIndex(form->grid->model()->index(0, column));
        testsupport::typeText(form->grid, text.left(1));  // opens the editor
        testsupport::typeText(nullptr, text.mid(1));
    }

    GTestDialogs dialogs;
    std::unique_ptr<ItemForm> form;
    std::vector<std::string> written;
};

TEST_F(FieldLinkForm, EditAndGridCellWriteTheTypedMaskedTextThroughTheHandler) {
    // Wider than the field: the handler, not the field's width, decides what is stored.
    form->edit->setFocus();
    form->edit->selectAll();
    // Twelve characters for a field of width 10. Cut at the width, the text would lose its last
    // two digits before the handler saw it.
    testsupport::typeText(form->edit, "02.003.00005");
    form->other->setFocus();
    EXPECT_EQ(code().AsString(), "0200300005");
    EXPECT_EQ(form->edit->text(), "02.003.00005");

    typeIntoCell(0, "03.004.00006");
    form->other->setFocus();
    EXPECT_EQ(written, (std::vector<std::string>{"02.003.00005", "03.004.00006"}));
    EXPECT_EQ(code().AsString(), "0300400006");
    // The test never calls Post, so a kept value together with Browse means that leaving the grid
    // posted the row.
    EXPECT_EQ(form->ds->State(), DataSetState::Browse);
}

TEST_F(FieldLinkForm, DateEditAndDateCellCommitThroughTheHandler) {
    std::vector<std::string> dates;
    // Stores the text unchanged, so the list shows the form in which both controls hand over a
    // date.
    form->ds->FieldByName("DTENTREGA").OnSetText = [&](Field& f, const std::string& text) {
        dates.push_back(text);
        f.SetAsString(text);
    };
    form->date->setFocus();
    form->date->selectAll();
    testsupport::key(Qt::Key_Delete);
    form->date->home(false);
    testsupport::typeText(form->date, "07082025");
    form->other->setFocus();
    typeIntoCell(1, "01/02/2026");
    form->other->setFocus();
    form->date->setFocus();
    form->date->selectAll();
    testsupport::key(Qt::Key_Delete);  // no date
    form->other->setFocus();
    // The third entry comes from the cleared edit: no date reaches the handler as an empty string,
    // not as the blank mask "__/__/____", and storing it makes the field null.
    EXPECT_EQ(dates, (std::vector<std::string>{"07/08/2025", "01/02/2026", ""}));
    EXPECT_TRUE(form->ds->FieldByName("DTENTREGA").IsNull());
}

TEST_F(FieldLinkForm, RefusingHandlerKeepsTheTextAndTheFocusInEditAndCell) {
    code().OnSetText = [](Field&, const std::string& text) { throw Error("Produto " + text + " inválido."); };
    dialogs.expectError("Produto 9 inválido.");
    form->edit->setFocus();
    form->edit->selectAll();
    testsupport::typeText(form->edit, "9");
    form->other->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), form->edit);
    EXPECT_EQ(form->edit->text(), "9");
    EXPECT_EQ(code().AsString(), "0100200004");
    testsupport::key(Qt::Key_Escape);
    form->ds->Cancel();

    dialogs.expectError("Produto 8 inválido.");
    typeIntoCell(0, "8");
    form->other->setFocus();
    EXPECT_EQ(QApplication::focusWidget()->parentWidget()->parentWidget(), form->grid);  // the open editor
    EXPECT_TRUE(form->grid->editing());
    EXPECT_EQ(QApplication::focusWidget()->property("text").toString(), "8");
}

TEST_F(FieldLinkForm, APickWhileTheCellIsOpenShowsInItAndAClosedCellWritesNothing) {
    typeIntoCell(0, "1");
    ASSERT_TRUE(form->grid->editing());
    // The write comes from code while the cell is open with "1" in it. The editor must take over
    // the new value, in its masked form, or closing it could put the old text back.
    code().SetAsString("0900800007");  // a lookup writing the field
    EXPECT_EQ(QApplication::focusWidget()->property("text").toString(), "09.008.00007");
    typeIntoCell(0, "5");
    form->grid->setReadOnly(true);  // closes the editor without writing
    form->ds->Post();
    EXPECT_EQ(code().AsString(), "0900800007");
    // Stays empty for two reasons: SetAsString does not go through OnSetText, and the "5" pending
    // in the closed cell was discarded.
    EXPECT_EQ(written, std::vector<std::string>{});
}

// A cancelled insert has made the row before it current when the state handler runs: the
// controls show that row, whether their text was typed or put there.
TEST_F(FieldLinkForm, ACancelledInsertShowsTheRowBeforeItWhenTheStateHandlerRuns) {
    form->ds->Append();
    form->edit->setFocus();
    testsupport::typeText(form->edit, "02.003.00005");
    form->date->setText("31/02/20");
    std::string codeShown, dateShown;
    form->source->OnStateChange = [&](QObject*) {
        codeShown = form->edit->text().toStdString();
        dateShown = form->date->Text();
    };
    form->ds->Cancel();
    EXPECT_EQ(codeShown, "01.002.00004");
    EXPECT_EQ(dateShown, "05/03/2024");
}

TEST(FieldLinkLifetime, DatasetDyingFirstLeavesTheControlsEmptyAndUsable) {
    GTestDialogs dialogs;
    auto form = std::make_unique<ItemForm>();
    testsupport::showActive(form.get());
    // Typing pending in the edit and an open cell editor while the dataset goes.
    form->edit->setFocus();
    testsupport::typeText(form->edit, "7");
    // Makes sure there really is an unwritten edit before the dataset is destroyed.
    ASSERT_EQ(form->ds->State(), DataSetState::Edit);
    form->ds.reset();
    EXPECT_EQ(form->source->DataSet(), nullptr);
    EXPECT_EQ(form->edit->field(), nullptr);
    EXPECT_EQ(form->edit->text(), "");
    EXPECT_EQ(form->date->Text(), "");
    EXPECT_EQ(form->grid->model()->rowCount(), 0);
    // Nothing reaches the gone dataset: keys, exits, paints.
    testsupport::typeText(form->edit, "8");
    form->grid->setFocus();
    testsupport::key(Qt::Key_Down);
    form->date->setFocus();
    testsupport::typeText(form->date, "1");
    form->other->setFocus();
    // Rendering the grid to an image forces a paint, so the drawing code also runs without a
    // dataset.
    form->grid->grab();
    EXPECT_EQ(form->edit->text(), "");
    // Bound again, they show the new dataset.
    auto next = testsupport::makeDataSet(itemFields(), {{"0500600007", ""}});
    form->source->setDataSet(next.get());
    EXPECT_EQ(form->edit->text(), "0500600007");
    // `next` was declared after `form` and would be destroyed before it; the reset ends the form
    // while the dataset it is bound to still exists.
    form.reset();
}

TEST(FieldLinkLifetime, FormDestroyedWhileEditingReleasesInTheUnsafeOrder) {
    GTestDialogs dialogs;
    auto form = std::make_unique<ItemForm>();
    testsupport::showActive(form.get());
    form->grid->setFocus();
    form->grid->setCurrentIndex(form->grid->model()->index(0, 0));
    testsupport::typeText(form->grid, "4");
    // The case depends on an editor being open, so the test stops here if none is.
    ASSERT_TRUE(form->grid->editing());
    // The member dataset dies first, then the data source, the grid and its open editor.
    form.reset();
    // The focus was in the cell editor, so this shows that the application no longer refers to a
    // widget that was destroyed with the form.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

}  // namespace
