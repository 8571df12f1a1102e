// Date edits: the pt-BR date table, validity errors, the calendar's weekday names, the
// blue valid date, and the bound edit's writes before exit and post.
#include "platform/data/errors.h"
#include "platform/widgets/data_source.h"
#include "platform/widgets/date_edit.h"
#include "platform/widgets/edit.h"
#include "support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

namespace {

// One row of the table. An empty date goes with both blank and invalid text, so the valid flag is
// what tells these two apart.
struct DateCase {
    const char* text;
    bool valid;
    const char* date;  // formatted, "" = no date
};

// Listed by the text each case reads, not as raw bytes.
void PrintTo(const DateCase& c, std::ostream* out) {
    *out << '"' << c.text << '"' << (c.valid ? " válida" : " inválida");
}

class DateTable : public testing::TestWithParam<DateCase> {};

TEST_P(DateTable, Parses) {
    const DateCase& c = GetParam();
    const DateText t = parseDateText(QString::fromUtf8(c.text));
    EXPECT_EQ(t.valid, c.valid) << c.text;
    // A missing date is turned into an empty string, which lets blank and invalid rows share one
    // comparison.
    EXPECT_EQ(t.date ? formatDate(*t.date) : std::string(), c.date) << c.text;
}

// Blank text and an untouched mask are valid without a date, but a half-filled mask is invalid.
// 2024 is a leap year, so 29/02 passes there and fails in 2023. 12/13/2024 fails because the
// second group is the month.
INSTANTIATE_TEST_SUITE_P(Dates, DateTable,
                         testing::Values(DateCase{"", true, ""}, DateCase{"__/__/____", true, ""},
                                         DateCase{"  /  /    ", true, ""}, DateCase{"05/03/2024", true, "05/03/2024"},
                                         DateCase{"29/02/2024", true, "29/02/2024"}, DateCase{"29/02/2023", false, ""},
                                         DateCase{"31/04/2024", false, ""}, DateCase{"00/01/2024", false, ""},
                                         DateCase{"12/13/2024", false, ""}, DateCase{"1_/__/____", false, ""},
                                         DateCase{"05/03/24__", false, ""}));

TEST(DateEdit, SetGetAndEmpty) {
    TDateEditPlus edit;
    EXPECT_TRUE(edit.isEmptyDate());
    EXPECT_EQ(edit.Text(), "");
    EXPECT_FALSE(edit.GetDate().has_value());
    edit.SetDate(makeDate(2024, 3, 5));
    EXPECT_EQ(edit.Text(), "05/03/2024");
    ASSERT_TRUE(edit.GetDate().has_value());
    EXPECT_EQ(*edit.GetDate(), makeDate(2024, 3, 5));
    edit.Clear();
    EXPECT_TRUE(edit.isEmptyDate());
}

TEST(DateEdit, InvalidTextRaisesAClearError) {
    TDateEditPlus edit;
    // The text has the full shape of a date, so it is the day itself, beyond the end of February,
    // that has to be caught.
    edit.setText("31/02/2024");
    try {
        edit.CheckValidDate();
        FAIL() << "31/02/2024 aceito";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "\"31/02/2024\" não é uma data válida. Informe a data no formato dd/mm/aaaa.");
    }
    // GetDate throws here instead of returning no value, so a caller cannot mistake a wrong date
    // for an empty one.
    EXPECT_THROW(edit.GetDate(), Error);
}

TEST(DateEdit, ValidDatesAreBlue) {
    QWidget window;
    auto* edit = new TDateEditPlus(&window);
    // Taken while the edit is still empty, so the later comparison does not depend on the palette
    // of the style in use.
    const QColor normal = edit->palette().color(QPalette::Text);
    edit->setText("05/03/2024");
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 255));
    edit->setText("05/03/2");
    EXPECT_EQ(edit->palette().color(QPalette::Text), normal);
}

TEST(DateEdit, TypedDigitsFillTheMaskAndTheCalendarPicks) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new TDateEditPlus(&window);
    layout->addWidget(edit);
    edit->setFocus();
    testsupport::showActive(&window);
    // Typing starts at the cursor, so it has to stand on the first digit of the day. The eight
    // digits then step over the slashes: 05032024 becomes 05/03/2024.
    edit->home(false);
    testsupport::typeText(edit, "05032024");
    EXPECT_EQ(edit->Text(), "05/03/2024");

    testsupport::key(Qt::Key_Down, Qt::AltModifier);
    QCalendarWidget* cal = edit->calendar();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 3, 5));
    QStringList headers;
    // The weekday names are looked for in labels under the calendar's parent, not in the
    // calendar's own header.
    for (QLabel* l : cal->parentWidget()->findChildren<QLabel*>()) headers << l->text();
    for (const QString& name : weekdayNames()) EXPECT_TRUE(headers.contains(name)) << name.toStdString();
    EXPECT_EQ(weekdayNames(), (QStringList{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}));
    // Emitting the signal stands for a click on a day. The pick writes the date into the edit and
    // closes the calendar, after which calendar() returns null.
    emit cal->clicked(QDate(2024, 12, 25));
    EXPECT_EQ(edit->Text(), "25/12/2024");
    EXPECT_EQ(edit->calendar(), nullptr);
}

// A form with one bound date edit and a plain edit to move the focus to. The window owns both, so
// dbd and other are valid only until TearDown resets it. The dataset starts with one row holding
// 05/03/2024.
class BoundDateForm : public testing::Test {
protected:
    void SetUp() override {
        ds = testsupport::makeDataSet({{"DTINVOICE", FieldType::Date, 0, "Data Emissão", false, false, ""}},
                                      {{"05/03/2024"}});
        source.setDataSet(ds.get());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        dbd = new TDBDateEditPlus(window.get());
        dbd->setDataSource(&source);
        dbd->setDataField("DTINVOICE");
        other = new TEdit(window.get());
        layout->addWidget(dbd);
        layout->addWidget(other);
        dbd->setFocus();
        testsupport::showActive(window.get());
    }
    void TearDown() override {
        // The controls go first, while the source and the dataset they are bound to still exist;
        // then the source lets go of the dataset.
        window.reset();
        source.setDataSet(nullptr);
    }
    // Empties the edit and types from its first position. The home call matters because digits go
    // in at the cursor. With an empty string it just clears the date.
    void retype(const QString& digits) {
        dbd->setFocus();
        dbd->selectAll();
        testsupport::key(Qt::Key_Delete);
        dbd->home(false);
        testsupport::typeText(dbd, digits);
    }
    Field& field() { return ds->FieldByName("DTINVOICE"); }

    GTestDialogs dialogs;
    std::unique_ptr<ClientDataSet> ds;
    DataSource source;
    std::unique_ptr<QWidget> window;
    TDBDateEditPlus* dbd = nullptr;
    TEdit* other = nullptr;
};

TEST_F(BoundDateForm, ShowsTheFieldAndWritesBeforeExit) {
    EXPECT_EQ(dbd->Text(), "05/03/2024");
    EXPECT_EQ(dbd->GetField(), &field());
    std::string seen;
    // The handler reads the field, not the edit, so it sees the new date only if the write comes
    // before OnExit.
    dbd->OnExit = [&] { seen = field().AsString(); };
    retype("10042024");
    // Typing alone has already put the dataset in Edit; the field's value follows on exit.
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    other->setFocus();
    EXPECT_EQ(seen, "10/04/2024");
}

TEST_F(BoundDateForm, EmptyTextStoresNoDate) {
    retype("");
    other->setFocus();
    EXPECT_TRUE(field().IsNull());
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(BoundDateForm, InvalidDateRefusesExitAndPostKeepingTheText) {
    // Scripted beforehand because the dialog comes up during the setFocus below. It covers the
    // refused exit, while Post reports the same bad date by throwing and leaves the old value in
    // the field.
    dialogs.expectError("não é uma data válida");
    retype("31022024");
    other->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), dbd);
    EXPECT_EQ(dbd->Text(), "31/02/2024");
    EXPECT_THROW(ds->Post(), Error);
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    EXPECT_EQ(field().AsString(), "05/03/2024");
}

TEST_F(BoundDateForm, ClickIntoAnEmptyDateTypesFromTheDay) {
    retype("");
    other->setFocus();
    // A click in the middle would leave the cursor among the later digits of the blank mask, and
    // the typed day would land in the wrong place.
    QTest::mouseClick(dbd, Qt::LeftButton, {}, QPoint(dbd->width() / 2, dbd->height() / 2));
    testsupport::typeText(dbd, "01022024");
    EXPECT_EQ(dbd->Text(), "01/02/2024");
}

// A header check that fails on the date while posting puts the user on the date edit,
// wherever the focus was going.
TEST_F(BoundDateForm, FailingCheckOnPostFocusesTheDateThroughItsField) {
    dialogs.expectError("A data de emissão deve ser informada.");
    auto* next = new TEdit(window.get());
    window->layout()->addWidget(next);
    next->show();
    // The focus request comes before the throw, since the throw ends the handler and makes Post
    // fail.
    ds->BeforePost = [this](ClientDataSet&) {
        if (!field().IsNull()) return;
        field().FocusControl();
        throw Error("A data de emissão deve ser informada.");
    };
    // Posting from OnEnter puts the failure in the middle of a focus change: next is being entered
    // while the field asks for dbd, and dbd must win.
    focusEvents(next).OnEnter = [this] { ds->Post(); };
    other->setFocus();
    ds->Edit();
    field().Clear();
    next->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), dbd);
    EXPECT_EQ(ds->State(), DataSetState::Edit);
    // Hiding the focused edit makes Qt pass the focus on, so the handler that posts is removed
    // first.
    focusEvents(next).OnEnter = nullptr;
    dbd->hide();  // a hidden date edit does not answer the request
    other->setFocus();
    field().FocusControl();
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(BoundDateForm, RefusedBeforeEditDropsTheKey) {
    ds->BeforeEdit = [](ClientDataSet&) { throw Abort(); };
    // With the cursor on the first digit, an accepted 1 would change the day, so the unchanged
    // text proves that the key was dropped.
    dbd->home(false);
    testsupport::typeText(dbd, "1");
    EXPECT_EQ(dbd->Text(), "05/03/2024");
    EXPECT_EQ(ds->State(), DataSetState::Browse);
}

}  // namespace
