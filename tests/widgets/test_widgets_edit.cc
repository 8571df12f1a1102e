// The data-aware edit: edit state on the first key, write before exit and before post,
// refused edits, display text handlers, limits and colour roles.
#include "platform/data/errors.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/edit.h"
#include "platform/widgets/mask.h"
#include "support.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

namespace {

// The value lists in SetUp follow this field order. CDFILIAL's width of 4 is the typing limit
// checked in LengthLimitsAndReadOnly, and VRPEACRINVOI is the only Float, so the tests about
// commas and refused letters use its edit.
FieldDefs headerFields() {
    return {
        {"CDFILIAL", FieldType::Text, 4, "Filial", false, false, ""},
        {"VRPEACRINVOI", FieldType::Float, 0, "% de Imposto", false, false, ""},
        {"NRINSJURCLIE", FieldType::Text, 20, "Inscrição", false, false, ""},
        {"NMFILIAL", FieldType::Text, 30, "", false, false, ""},
    };
}

class EditForm : public testing::Test {
protected:
    void SetUp() override {
        // The second row leaves VRPEACRINVOI empty, so a test moving to it can tell a reloaded
        // edit from one still showing "10".
        ds = testsupport::makeDataSet(headerFields(), {{"0001", "10", "46843485000186", "Matriz"},
                                                       {"0002", "", "97070868669", "Filial Sul"}});
        source.setDataSet(ds.get());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        edtFilial = bound(layout, "CDFILIAL");
        edtImposto = bound(layout, "VRPEACRINVOI");
        edtCliente = bound(layout, "NRINSJURCLIE");
        other = new TEdit(window.get());
        layout->addWidget(other);
        edtFilial->setFocus();
        testsupport::showActive(window.get());
    }
    // The edits were given a pointer to source, so the window that owns them goes first. The
    // source then lets go of the dataset while both still exist.
    void TearDown() override {
        window.reset();
        source.setDataSet(nullptr);
    }

    // The window owns the edit. Tab follows the order in which the edits are created, so Tab from
    // edtFilial reaches edtImposto.
    TDBEdit* bound(QVBoxLayout* layout, const std::string& field) {
        auto* e = new TDBEdit(window.get());
        e->setDataSource(&source);
        e->setDataField(field);
        layout->addWidget(e);
        return e;
    }

    // Selecting everything makes the first accepted key replace the old text, while a refused key
    // leaves it whole. The text stays pending in the edit: nothing here leaves the control or
    // posts.
    void replaceText(TDBEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        testsupport::typeText(e, text);
    }

    // Declared first and so destroyed last, after the window and the dataset.
    GTestDialogs dialogs;
    std::unique_ptr<ClientDataSet> ds;
    DataSource source;
    std::unique_ptr<QWidget> window;
    TDBEdit *edtFilial = nullptr, *edtImposto = nullptr, *edtCliente = nullptr;
    TEdit* other = nullptr;
};

TEST_F(EditForm, ShowsTheCurrentRowAndFollowsTheCursor) {
    EXPECT_EQ(edtFilial->text(), "0001");
    EXPECT_EQ(edtImposto->text(), "10");
    ds->Next();
    EXPECT_EQ(edtFilial->text(), "0002");
    EXPECT_EQ(edtImposto->text(), "");
}

TEST_F(EditForm, FirstKeyRunsBeforeEditThenEdits) {
    std::vector<std::string> order;
    // Two keys are typed but one entry is expected: "1" moves the dataset from Browse to Edit, and
    // "2" finds it already there.
    ds->BeforeEdit = [&](ClientDataSet& d) { order.push_back(d.State() == DataSetState::Browse ? "browse" : "?"); };
    replaceText(edtFilial, "12");
    EXPECT_EQ(order, std::vector<std::string>{"browse"});  // once, before the state changed
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(edtFilial->text(), "12");
    EXPECT_EQ(ds->FieldByName("CDFILIAL").AsString(), "0001");  // not written until leaving
}

TEST_F(EditForm, RefusedEditDropsTheKey) {
    ds->BeforeEdit = [](ClientDataSet&) { throw Abort(); };
    // The whole text is selected at this point, so "0001" surviving shows that the key was dropped
    // before it could replace the selection.
    replaceText(edtFilial, "9");
    EXPECT_EQ(edtFilial->text(), "0001");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_TRUE(dialogs.log().empty());
    // A refusal with a message shows it once per key, through the guard.
    ds->BeforeEdit = [](ClientDataSet&) { throw Error("Invoice com nota fiscal não pode ser alterado."); };
    dialogs.expectError("não pode ser alterado");
    // The earlier refusal left the dataset in Browse, so this key asks for the edit again and
    // meets the new handler.
    testsupport::typeText(edtFilial, "9");
    EXPECT_EQ(edtFilial->text(), "0001");
}

TEST_F(EditForm, WritesTheTextBeforeTheExitHandler) {
    std::string seenInExit;
    // The field still holds "0001" while the user types, so reading "12" here proves that the
    // write came before this handler.
    edtFilial->OnExit = [&] { seenInExit = ds->FieldByName("CDFILIAL").AsString(); };
    replaceText(edtFilial, "12");
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(seenInExit, "12");
    EXPECT_EQ(QApplication::focusWidget(), edtImposto);
}

TEST_F(EditForm, WritesTheTextBeforeAPostStartedElsewhere) {
    // A toolbar command takes no focus: the post comes while the user is still typing.
    double seenInBeforePost = -1;
    // The starting -1 is neither the stored 10 nor the typed 12.5, so a handler that never ran
    // can't pass for one that saw a value.
    ds->BeforePost = [&](ClientDataSet& d) { seenInBeforePost = d.FieldByName("VRPEACRINVOI").AsFloat(); };
    replaceText(edtImposto, "12,5");
    ds->Post();
    EXPECT_DOUBLE_EQ(seenInBeforePost, 12.5);
    EXPECT_EQ(ds->State(), DataSetState::Browse);
    EXPECT_EQ(QApplication::focusWidget(), edtImposto);
    EXPECT_EQ(edtImposto->text(), "12,5");
}

TEST_F(EditForm, ATextTheFieldRefusesKeepsFocusAndText) {
    dialogs.expectError();
    // Digits and commas are accepted one by one while typing. The text is refused as a whole on
    // leaving, since two commas make no number. The dataset stays in Edit because the first key
    // had started the edit.
    replaceText(edtImposto, "1,2,3");
    testsupport::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edtImposto);
    EXPECT_EQ(edtImposto->text(), "1,2,3");
    EXPECT_EQ(ds->State(), DataSetState::Edit);
}

TEST_F(EditForm, NumbersTakeNoLettersAndTheKeypadDecimalIsTheComma) {
    replaceText(edtImposto, "1a2");
    EXPECT_EQ(edtImposto->text(), "12");
    // The keypad's period arrives after "12" and goes in as a comma, so the "5" that follows gives
    // "12,5".
    QTest::keyClick(edtImposto, Qt::Key_Period, Qt::KeypadModifier);
    testsupport::typeText(edtImposto, "5");
    EXPECT_EQ(edtImposto->text(), "12,5");
    replaceText(edtFilial, "A1");  // text fields take anything
    EXPECT_EQ(edtFilial->text(), "A1");
}

TEST_F(EditForm, EscDropsTheTypingAndCancelReloads) {
    replaceText(edtFilial, "77");
    testsupport::key(Qt::Key_Escape);
    EXPECT_EQ(edtFilial->text(), "0001");
    replaceText(edtFilial, "88");
    // Here the reload comes from the dataset and not from a key in the edit. The modified flag
    // must drop as well, so that the discarded "88" no longer counts as typing to be written.
    ds->Cancel();
    EXPECT_EQ(edtFilial->text(), "0001");
    EXPECT_FALSE(edtFilial->modified());
}

TEST_F(EditForm, GetTextFormatsDisplayAndEditing) {
    // The handler ignores its bool argument, so the text is the same with and without focus. The
    // mask spreads the 14 stored digits: 46843485000186 becomes 46.843.485/0001-86.
    ds->FieldByName("NRINSJURCLIE").OnGetText = [](const Field& f, bool) {
        return FormatMaskText("99.999.999/9999-99;0", f.AsString());
    };
    edtCliente->reset();  // reload with the handler in place
    EXPECT_EQ(edtCliente->text(), "46.843.485/0001-86");
    edtCliente->setFocus();
    EXPECT_EQ(edtCliente->text(), "46.843.485/0001-86");
    // Leaving without typing writes nothing back: the stored value stays raw.
    other->setFocus();
    EXPECT_EQ(ds->FieldByName("NRINSJURCLIE").AsString(), "46843485000186");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(EditForm, LengthLimitsAndReadOnly) {
    EXPECT_EQ(edtFilial->QLineEdit::maxLength(), 4);  // the field's width
    // NRINSJURCLIE is 20 wide, so 21 shows that a limit set by hand replaces the one taken from
    // the field.
    edtCliente->setMaxLength(21);
    EXPECT_EQ(edtCliente->QLineEdit::maxLength(), 21);
    replaceText(edtFilial, "123456");
    EXPECT_EQ(edtFilial->text(), "1234");
    edtFilial->setReadOnly(true);
    // Typing "1234" had put the dataset in Edit. Cancelling brings back Browse and "0001", so the
    // checks below depend only on what the read-only edit does with the "9".
    ds->Cancel();
    replaceText(edtFilial, "9");
    EXPECT_EQ(edtFilial->text(), "0001");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

TEST_F(EditForm, FocusRequestOfTheFieldFocusesTheEdit) {
    other->setFocus();
    // The request is made on the field, which names no control: the edit bound to that field has
    // to answer it.
    ds->FieldByName("VRPEACRINVOI").FocusControl();
    EXPECT_EQ(QApplication::focusWidget(), edtImposto);
}

// color() gives back the role that was set, while the palette holds the colour it resolves to.
// Roles are compared with the application's palette and not with fixed values, so the test holds
// under any theme.
TEST(ColorRoles, AreKeptAndPainted) {
    TDBEdit edit;
    EXPECT_EQ(edit.color(), clWindow);
    edit.setColor(clInfoBk);
    EXPECT_EQ(edit.color(), clInfoBk);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QPalette().color(QPalette::ToolTipBase));
    edit.setColor(clBtnFace);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QPalette().color(QPalette::Button));
    edit.setColor(Color::fromRgb(255, 0, 0));
    EXPECT_EQ(edit.color(), Color::fromRgb(255, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 0, 0));
}

}  // namespace

namespace {

TEST(DisplayHandlers, AFailingHandlerShowsThePlainValueAndNeverThrows) {
    auto ds =
        testsupport::makeDataSet({{"CDPRODUTO", FieldType::Text, 10, "Produto", false, false, ""}}, {{"0102300045"}});
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void, which doesn't fit a handler returning text.
    ds->FieldByName("CDPRODUTO").OnGetText = [](const Field&, bool) -> std::string { throw Error("máscara inválida"); };
    DataSource source;
    source.setDataSet(ds.get());
    {
        // The inner scope destroys the edit before the source is detached from the dataset, the
        // same order as in EditForm's TearDown.
        TDBEdit edit;
        edit.setDataSource(&source);
        edit.setDataField("CDPRODUTO");
        EXPECT_EQ(edit.text(), "0102300045");
    }
    source.setDataSet(nullptr);
}

}  // namespace
