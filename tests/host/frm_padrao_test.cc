/*
 * Drives a host::TfrmPadrao form through its buttons, menu items, list grid and close call, and
 * reads the results back from the datasets bound to it. Each test builds a Fixture, which loads
 * two in-memory datasets, connects one through dtsPadrao and the other through RegisterDataSet,
 * then creates and shows a Screen. Questions and pick lists go to a GTestDialogs script, whose
 * answer has to be queued before the command that asks.
 */
#include "host/frm_padrao.h"

#include "platform/data/client_dataset.h"
#include "platform/data/packet.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/scripted_dialogs_gtest.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A screen that records its close steps and page changes.
class Screen : public host::TfrmPadrao {
public:
    int closeSteps = 0;
    int pageChanges = 0;
    host::TCloseAction leave = host::caFree;
    void FormClose(QObject* sender, host::TCloseAction& action) override {
        ++closeSteps;
        host::TfrmPadrao::FormClose(sender, action);
        // Written after the base handler has run, so the test's choice replaces whatever the base
        // put there.
        action = leave;
    }
    void pgcPadraoChange(QObject* sender) override {
        host::TfrmPadrao::pgcPadraoChange(sender);
        ++pageChanges;
    }
};

// Fills the dataset with a single CODE column, one row per code. Rows that arrive through
// loadPacket do not count as changes, which the no-question test relies on.
void load(platform::ClientDataSet& ds, std::initializer_list<const char*> codes) {
    platform::FieldDef code;
    code.name = "CODE";
    code.size = 4;
    code.label = "Código";
    platform::PacketBuilder b({code});
    for (const char* c : codes) {
        b.addRow();
        b.setText(0, c);
    }
    ds.loadPacket(std::move(b).build());
}

// The form is given pointers to both datasets, so the destructor body deletes it before the
// members are destroyed. When a close has already freed the form, the QPointer is null and the
// delete does nothing.
struct Fixture {
    platform::ClientDataSet header{"cdsHeader"};
    platform::ClientDataSet items{"cdsItems"};
    QPointer<Screen> form = new Screen;
    Fixture() {
        load(header, {"0001", "0002"});
        load(items, {"A"});
        form->dtsPadrao->setDataSet(&header);
        form->RegisterDataSet(&items);
        form->FormCreate(form);
        form->Show();
    }
    ~Fixture() { delete form.data(); }
    bool closeAndSettle() {
        const bool closed = form->Close();
        // With caFree the form goes through a deferred delete, and no event loop is running here
        // to deliver it. Sending those events by hand makes form null before the caller checks it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    }
};

}  // namespace

TEST(TfrmPadraoClose, AsksBeforeAnyCloseStepWhenChangesAreUnsent) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
    } cases[] = {
        {"header row being edited", [](Fixture& f) { f.header.Edit(); }},
        {"header row being inserted", [](Fixture& f) { f.header.Append(); }},
        {"posted header change not sent",
         [](Fixture& f) {
             f.header.Edit();
             f.header.FieldByName("CODE").SetAsString("9");
             f.header.Post();
         }},
        {"deleted header row not sent", [](Fixture& f) { f.header.Delete(); }},
        {"registered dataset changed",
         [](Fixture& f) {
             f.items.Append();
             f.items.FieldByName("CODE").SetAsString("B");
             f.items.Post();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f);
        // The baseline for a declined close. With an appended, unposted row the sum is still 0 and
        // the state Insert alone tells of it, while a posted change shows in the sum, so both are
        // kept.
        const int changes = f.header.ChangeCount() + f.items.ChangeCount();
        const platform::DataSetState state = f.header.State();
        {
            platform::GTestDialogs dialogs;
            dialogs.expectConfirmation(false, "alterações");
            EXPECT_FALSE(f.closeAndSettle());
        }
        ASSERT_TRUE(f.form);  // declined: open and untouched
        EXPECT_TRUE(f.form->isVisible());
        EXPECT_EQ(f.form->closeSteps, 0);
        EXPECT_EQ(f.header.State(), state);
        EXPECT_EQ(f.header.ChangeCount() + f.items.ChangeCount(), changes);
        {
            platform::GTestDialogs dialogs;
            dialogs.expectConfirmation(true, "alterações");
            EXPECT_TRUE(f.closeAndSettle());
        }
        EXPECT_FALSE(f.form);  // closed and freed after the close step
    }
}

// Runs three close actions on unchanged datasets: caFree deletes the form, caNone keeps it open
// and makes Close return false, caHide hides it but leaves it alive for the fixture to delete.
TEST(TfrmPadraoClose, NoQuestionWithoutChangesAndTheActionDecides) {
    {
        Fixture f;
        platform::GTestDialogs dialogs;  // any dialog fails the test
        EXPECT_TRUE(f.closeAndSettle());
        EXPECT_FALSE(f.form);
    }
    {
        Fixture f;
        f.form->leave = host::caNone;
        platform::GTestDialogs dialogs;
        EXPECT_FALSE(f.closeAndSettle());
        ASSERT_TRUE(f.form);
        EXPECT_EQ(f.form->closeSteps, 1);
        EXPECT_TRUE(f.form->isVisible());
        f.form->leave = host::caHide;
        f.closeAndSettle();
        ASSERT_TRUE(f.form);
        EXPECT_FALSE(f.form->isVisible());
    }
}

// One continuous scenario, in which each step starts from the state the one before left: two rows
// at first, one after the confirmed deletion, two again after the insertion.
TEST(TfrmPadraoCommands, EditDeleteViewAndConfirm) {
    Fixture f;
    platform::GTestDialogs dialogs;
    EXPECT_TRUE(f.form->OnListPage());
    EXPECT_TRUE(f.form->sbtAlterar->isEnabled());
    EXPECT_FALSE(f.form->sbtConfirmar->isEnabled());

    f.form->sbtAlterar->Click();
    EXPECT_EQ(f.header.State(), platform::DataSetState::Edit);
    EXPECT_FALSE(f.form->OnListPage());
    EXPECT_EQ(f.form->pageChanges, 1);
    EXPECT_TRUE(f.form->sbtConfirmar->isEnabled());  // the state change refreshed the commands
    EXPECT_FALSE(f.form->sbtIncluir->isEnabled());
    EXPECT_EQ(f.form->mnuIncluir->isEnabled(), f.form->sbtIncluir->isEnabled());
    f.form->sbtCancelar->Click();
    EXPECT_EQ(f.header.State(), platform::DataSetState::Browse);

    f.form->mnuFolhaDados->Click();
    EXPECT_TRUE(f.form->OnListPage());
    f.form->sbtComando4->Click();  // view: the form page, no editing
    EXPECT_FALSE(f.form->OnListPage());
    EXPECT_EQ(f.header.State(), platform::DataSetState::Browse);

    dialogs.expectConfirmation(false, "Confirma exclusão?");
    f.form->sbtExcluir->Click();
    EXPECT_EQ(f.header.RecordCount(), 2);
    dialogs.expectConfirmation(true, "Confirma exclusão?");
    f.form->mnuExcluir->Click();
    EXPECT_EQ(f.header.RecordCount(), 1);
    EXPECT_EQ(f.header.ChangeCount(), 1);  // the deletion stays in the change log

    f.form->sbtIncluir->Click();
    EXPECT_EQ(f.header.State(), platform::DataSetState::Insert);
    f.header.FieldByName("CODE").SetAsString("0003");
    f.form->sbtConfirmar->Click();
    EXPECT_EQ(f.header.RecordCount(), 2);
    // Confirming posts the row into the dataset, yet the form still reports unsent changes, the
    // same condition that makes a close ask.
    EXPECT_TRUE(f.form->HasPendingChanges());
}

TEST(TfrmPadraoCommands, DoubleClickOnALineOfTheListViewsIt) {
    Fixture f;
    QWidget* viewport = f.form->dbgPadrao->viewport();
    // Model rows count from 0 and RecNo from 1, so row 1 here is record 2 below.
    const QRect second = f.form->dbgPadrao->visualRect(f.form->dbgPadrao->model()->index(1, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(f.form->OnListPage());  // a single click only selects the line
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(f.form->OnListPage());
    EXPECT_EQ(f.header.RecNo(), 2);
    EXPECT_EQ(f.header.State(), platform::DataSetState::Browse);
}

TEST(TfrmPadraoCommands, FindAndCopyTheList) {
    Fixture f;
    platform::GTestDialogs dialogs;
    // The pick is a zero-based index: 1 chooses the second row, code 0002, which becomes record 2.
    dialogs.expectPickOne(1, "Localizar");
    f.form->sbtComando5->Click();
    EXPECT_EQ(f.header.RecNo(), 2);

    f.form->sbtComando6->Click();
    // The label heads the text and a line break ends each line, the last included. Both rows are
    // copied although the current record is the second.
    EXPECT_EQ(QApplication::clipboard()->text(), QString("Código\n0001\n0002\n"));
}

namespace {

platform::FieldDef textField(const char* name, const char* label) {
    platform::FieldDef f;
    f.name = name;
    f.size = 20;
    f.label = label;
    return f;
}

// Two rows of three columns.
void loadThreeColumns(platform::ClientDataSet& ds) {
    // EXTRA lies between the other two so that a grid showing NAME and CODE both skips a column
    // and reverses the packet's order.
    platform::PacketBuilder b({textField("CODE", "Código"), textField("EXTRA", "Outro"), textField("NAME", "Nome")});
    for (const char* code : {"0001", "0002"}) {
        b.addRow();
        b.setText(0, code);
    }
    ds.loadPacket(std::move(b).build());
}

}  // namespace

TEST(TfrmPadraoList, AClickSelectsTheWholeLine) {
    Fixture f;
    loadThreeColumns(f.header);
    // The click lands in the last column. selectedRows returns a row just when all its columns are
    // selected, so one result proves that the whole line is.
    const QRect cell = f.form->dbgPadrao->visualRect(f.form->dbgPadrao->model()->index(1, 2));
    QTest::mouseClick(f.form->dbgPadrao->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(f.header.RecNo(), 2);
    QModelIndexList lines = f.form->dbgPadrao->selectionModel()->selectedRows();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].row(), 1);

    f.header.First();  // a move of the dataset selects its line too
    lines = f.form->dbgPadrao->selectionModel()->selectedRows();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].row(), 0);
}

TEST(TfrmPadraoCommands, FindOffersTheListGridsColumnsInItsOrder) {
    Fixture f;
    loadThreeColumns(f.header);
    f.form->dbgPadrao->setColumns(
        {platform::TColumn{"NAME", {}, -1, false, false}, platform::TColumn{"CODE", {}, -1, false, false}});
    platform::GTestDialogs dialogs;
    dialogs.expectPickOne(1, "Localizar");
    f.form->sbtComando5->Click();
    EXPECT_EQ(f.header.RecNo(), 2);
    ASSERT_FALSE(dialogs.log().empty());
    EXPECT_EQ(dialogs.log().back().columns, (std::vector<std::string>{"NAME", "CODE"}));
}

// The list grid only shows the header rows: the focus leaving it as a command switches to
// the form page must neither cancel the edit the command started nor post its new row.
TEST(TfrmPadraoList, LeavingTheListKeepsTheRowACommandStarted) {
    Fixture f;
    platform::GTestDialogs dialogs;
    f.header.OnNewRecord = [](platform::ClientDataSet& ds) { ds.FieldByName("CODE").SetAsString("0009"); };
    QApplication::setActiveWindow(f.form);
    // Qt reports a focus widget just for the active window, so the focus checks need the window
    // active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form));
    f.form->dbgPadrao->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), f.form->dbgPadrao);

    f.form->sbtAlterar->Click();
    EXPECT_NE(QApplication::focusWidget(), f.form->dbgPadrao);
    EXPECT_EQ(f.header.State(), platform::DataSetState::Edit);
    f.form->sbtCancelar->Click();

    f.form->mnuFolhaDados->Click();
    f.form->dbgPadrao->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), f.form->dbgPadrao);
    f.form->sbtIncluir->Click();
    f.form->ShowPage(f.form->tshFormulario);
    EXPECT_NE(QApplication::focusWidget(), f.form->dbgPadrao);
    EXPECT_EQ(f.header.State(), platform::DataSetState::Insert);
    // A post on focus loss would give 3 records and 1 change, and a cancel would have ended the
    // Insert state.
    EXPECT_EQ(f.header.RecordCount(), 2);
    EXPECT_EQ(f.header.ChangeCount(), 0);
}
