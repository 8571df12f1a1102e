// The scripted recorder: answers from the script, fails on what was not scripted, records
// the busy animation; the real dialogs' pick list finds by typed prefix.
#include "platform/widgets/pick_dialog.h"
#include "platform/widgets/qt_dialogs.h"
#include "platform/widgets/scripted_dialogs.h"
#include "support.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QProgressDialog>
#include <QTest>
#include <QTableView>

using namespace platform;

namespace {

// Collects the recorder's complaints in a list instead of failing the test, so a test can provoke
// them and count them.
struct Recorder : testing::Test {
    ScriptedDialogs d;
    std::vector<std::string> failures;
    void SetUp() override {
        d.setFailureHook([this](const std::string& w) { failures.push_back(w); });
    }
};

TEST_F(Recorder, AnswersInScriptOrder) {
    // The texts are fragments to be found in the message: "Excluir" accepts "Excluir registro?"
    // and "inválida" accepts "Data inválida". The true answers the question with Yes.
    d.expectConfirmation(true, "Excluir").expectError("inválida");
    EXPECT_EQ(d.message(MsgKind::Confirmation, "Excluir registro?", MsgButtons::YesNo), mrYes);
    d.error("Data inválida");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(d.messages(), (std::vector<std::string>{"Excluir registro?", "Data inválida"}));
}

TEST_F(Recorder, UnscriptedWrongAndLeftoverDialogsFail) {
    EXPECT_FALSE(d.confirm("Sair?"));  // unscripted question: No
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("não roteirizado"), std::string::npos);
    // The waiting information does not match the error shown next, which raises the count from 1
    // to 2. It stays in the script, so verify finds it together with the error scripted below: 2 +
    // 2 = 4.
    d.expectInformation();
    d.error("outro tipo");  // not what the script holds: fails, and the script stays
    EXPECT_EQ(failures.size(), 2u);
    d.expectError("nunca mostrado");
    d.verify();  // both scripted dialogs were never shown
    EXPECT_EQ(failures.size(), 4u);
}

TEST_F(Recorder, PicksMoveTheCursorAndBusyIsRecorded) {
    auto ds = testsupport::makeDataSet({{"CDFILIAL", FieldType::Text, 4, "Filial", false, false, ""}},
                                       {{"0001"}, {"0002"}, {"0003"}});
    // Scripted rows count from 0 and RecNo from 1, so picking row 2 leaves RecNo at 3. A row of -1
    // cancels: pickOne returns false and the cursor stays where it was.
    d.expectPickOne(2, "Filial").expectPickOne(-1).expectPickMany({0, 2});
    EXPECT_TRUE(d.pickOne({ds.get(), "Filial"}));
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_FALSE(d.pickOne({ds.get(), "Filial"}));
    EXPECT_EQ(ds->RecNo(), 3);
    std::vector<int> rows;
    EXPECT_TRUE(d.pickMany({ds.get(), "Filiais"}, rows));
    EXPECT_EQ(rows, (std::vector<int>{0, 2}));
    d.showBusy(nullptr, 6, "");
    EXPECT_TRUE(d.busyShown());
    d.hideBusy();
    EXPECT_FALSE(d.busyShown());
    EXPECT_TRUE(failures.empty());
}

TEST_F(Recorder, PrintPreviewPaintsTheDocumentAndSaveFileAnswersItsPath) {
    int painted = 0;
    // The painter is local to the callback, so it has finished with the device when the callback
    // returns. The counter shows whether the document was really painted or just logged.
    const PrintRequest request{"Fatura", [&](QPagedPaintDevice& device) {
                                   QPainter p(&device);
                                   p.drawText(100, 100, "Página 1");
                                   ++painted;
                               }};
    d.printPreview(request);  // unscripted: nothing painted, and the test is told
    EXPECT_EQ(painted, 0);
    ASSERT_EQ(failures.size(), 1u);
    d.expectPrintPreview("Fatura").expectSaveFile("/tmp/fatura.pdf", "PDF").expectSaveFile("");
    d.printPreview(request);
    EXPECT_EQ(painted, 1);
    ASSERT_EQ(d.log().back().step, ScriptedDialogs::Step::PrintPreview);
    // A search that may match only at position 0 makes this a test of the prefix.
    EXPECT_EQ(d.log().back().document.rfind("%PDF", 0), 0u);  // the pages as a PDF
    EXPECT_EQ(d.saveFileName({"Salvar em PDF", "f.pdf", "PDF (*.pdf)"}), "/tmp/fatura.pdf");
    EXPECT_EQ(d.saveFileName({"Salvar", "f.pdf", ""}), "");  // cancelled
    // Still the one failure from the unscripted preview; the scripted calls added none.
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(Recorder, ProgressIsRecordedAndCancelledOnlyWhereScripted) {
    {
        // The operation lasts as long as this object, so the block ends the first one before the
        // next begins.
        auto sort = d.beginProgress({"Ordenar lista", "Ordenando...", false});
        EXPECT_TRUE(sort->report(10, 20));
        EXPECT_TRUE(sort->report(20, 20));
    }
    // The cancel takes effect at the first report that reaches 5, not just at exactly 5: 4 of 10
    // goes on and 6 of 10 returns false. The title fragment ties it to the export.
    d.cancelProgressAt(5, "Exportar");
    {
        auto exporting = d.beginProgress({"Exportar lista", "Gravando...", true});
        EXPECT_TRUE(exporting->report(4, 10));
        EXPECT_FALSE(exporting->report(6, 10));
    }
    ASSERT_EQ(d.log().size(), 2u);
    // The log keeps the number of reports and the last amount done, here 2 reports ending at 20.
    EXPECT_EQ(d.log()[0].reports, 2u);
    EXPECT_EQ(d.log()[0].done, 20u);
    EXPECT_FALSE(d.log()[0].cancelled);
    EXPECT_TRUE(d.log()[1].cancelled);
    EXPECT_TRUE(failures.empty());
    // A cancel that no operation used is a leftover like an unshown dialog, so verify reports it.
    d.cancelProgressAt(1);
    d.verify();  // never used
    EXPECT_EQ(failures.size(), 1u);
}

// The application's progress: nothing during the first moment, then a modal window whose
// "Cancelar" stops the operation at its next report.
TEST(ProgressWindow, ComesAfterAMomentAndItsCancelStopsTheOperation) {
    QtDialogs qt;
    // Looks through the top-level windows and skips hidden ones, so null means that nothing is on
    // screen. The cast gives both returns the same type, which the lambda's deduced result needs.
    auto findWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) return p;
        return static_cast<QProgressDialog*>(nullptr);
    };
    auto progress = qt.beginProgress({"Exportar lista", "Gravando lista.csv...", true});
    QTest::qWait(40);
    EXPECT_TRUE(progress->report(1, 100));
    EXPECT_EQ(findWindow(), nullptr) << "shown before the moment passed";
    // With the 40 ms already waited this passes the delay for certain, and the next report finds
    // the window due.
    QTest::qWait(QtDialogs::kProgressAfterMs);
    EXPECT_TRUE(progress->report(50, 100));
    QProgressDialog* window = findWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Exportar lista");
    EXPECT_EQ(window->labelText(), "Gravando lista.csv...");
    // The window counts in thousandths of the total, so 50 of 100 shows as 500.
    EXPECT_EQ(window->value(), 500);
    EXPECT_TRUE(window->isModal());
    // Acts as the "Cancelar" button. The operation is not interrupted by it; it learns of the
    // cancel from the false that its next report returns.
    window->cancel();
    QTest::qWait(40);
    EXPECT_FALSE(progress->report(60, 100));
    // Destroying the progress object is what ends the operation, and no window may outlive it.
    progress.reset();
    EXPECT_EQ(findWindow(), nullptr);

    // An operation that cannot stop: Esc closes its window, the operation goes on.
    auto sort = qt.beginProgress({"Ordenar lista", "Ordenando...", false});
    // The delay is counted anew for each operation, so this one has to wait it out too.
    QTest::qWait(QtDialogs::kProgressAfterMs + 10);
    EXPECT_TRUE(sort->report(1, 2));
    ASSERT_NE(findWindow(), nullptr);
    findWindow()->cancel();
    QTest::qWait(40);
    // The false passed to beginProgress makes the closed window harmless: report goes on returning
    // true.
    EXPECT_TRUE(sort->report(2, 2));
}

TEST(PickDialog, MultiPickMarksFromTheSearchBoxAndKeepsThePreselection) {
    auto ds = testsupport::makeDataSet({{"CDFILIAL", FieldType::Text, 4, "Filial", false, false, ""}},
                                       {{"0001"}, {"0002"}, {"0003"}});
    PickDialog dialog(*ds, "Filial", true, nullptr);
    dialog.preselect({0});
    // Finding a row moves to it without marking it. The toggle then adds row 2 to the preselected
    // row 0, and a second toggle takes it out again.
    EXPECT_EQ(dialog.find("0003"), 2);
    dialog.toggleCurrent();
    EXPECT_EQ(dialog.pickedRows(), (std::vector<int>{0, 2}));
    dialog.toggleCurrent();
    EXPECT_EQ(dialog.pickedRows(), (std::vector<int>{0}));
}

TEST(PickDialog, NamedColumnsAreShownInTheirOrderWithTheirLabels) {
    auto ds = testsupport::makeDataSet({{"CDCLIENTE", FieldType::Text, 6, "Código", false, false, ""},
                                        {"NMFANTCLIE", FieldType::Text, 30, "Cliente", false, false, ""},
                                        {"DSOBS", FieldType::Text, 30, "Observação", false, false, ""}},
                                       {{"C1", "Álvaro", "x"}, {"C2", "Bento", "y"}});
    // The list of names decides both which columns appear and in what order: the client comes
    // before the code, unlike in the dataset, and DSOBS is left out.
    PickDialog dialog(*ds, "Cliente", false, nullptr, {"NMFANTCLIE", "CDCLIENTE"});
    QAbstractItemModel* model = dialog.findChild<QTableView*>()->model();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cliente"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Código"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Bento"));
    // The code is found even though it is the second column here.
    EXPECT_EQ(dialog.find("C2"), 1);
}

TEST(PickDialog, TypeToFindMovesToTheFirstMatchCaseInsensitive) {
    auto ds = testsupport::makeDataSet({{"CDCLIENTE", FieldType::Text, 6, "Código", false, false, ""},
                                        {"NMFANTCLIE", FieldType::Text, 30, "Cliente", false, false, ""},
                                        {"IDTPIJURCLIE", FieldType::Text, 1, "", true, false, ""}},
                                       {{"C1", "Álvaro", "F"}, {"C2", "beta Ltda", "J"}, {"C3", "Bento", "F"}});
    PickDialog dialog(*ds, "Cliente", false, nullptr);
    EXPECT_EQ(dialog.find("C3"), 2);
    EXPECT_EQ(dialog.pickedRow(), 2);
    // A search without a match returns -1 and leaves the picked row alone, so a mistyped letter
    // does not lose the user's place.
    EXPECT_EQ(dialog.find("zz"), -1);
    EXPECT_EQ(dialog.pickedRow(), 2);
    EXPECT_EQ(dialog.find("BETA"), 1);  // no code starts with it: the name column is searched
    EXPECT_EQ(dialog.pickedRow(), 1);
    EXPECT_EQ(dialog.find("J"), -1);  // hidden columns are not searched
    EXPECT_EQ(dialog.pickedRow(), 1);
}

}  // namespace

namespace {

TEST(BusyAnimation, IsShownOverTheWindowBeforeTheCallReturnsAndHidesAgain) {
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    testsupport::showActive(&mainWindow);
    platform::QtDialogs real;
    real.showBusy(&mainWindow, 6, "");
    QWidget* busy = nullptr;
    // The box is a child of the main window, not a window of its own, so it is searched for there
    // by its object name.
    for (QWidget* w : mainWindow.findChildren<QWidget*>())
        if (w->objectName() == "busyBox") busy = w;
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());  // visible with no event loop turn in between
    QStringList texts;
    for (QLabel* l : busy->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Carregando os dados, aguarde...")) << texts.join("|").toStdString();
    // A second call while the box is up changes its text in place. The labels are read through the
    // same pointer, so the box must not be rebuilt.
    real.showBusy(&mainWindow, 1, "Gerando a nota fiscal...");
    texts.clear();
    for (QLabel* l : busy->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Gerando a nota fiscal..."));
    real.hideBusy();
    // The pointer is still used after hiding, so hideBusy has to keep the box alive.
    EXPECT_FALSE(busy->isVisible());
    real.hideBusy();  // hiding twice is fine
}

}  // namespace

namespace {

// A short message does not cut its box's title: the box is as wide as the title with the
// application's name the title bar adds, plus room for the title bar's buttons.
TEST(MessageBox, IsWideEnoughForItsWholeTitle) {
    // The display name belongs to the whole application, so it is saved here and put back after
    // the box closes, or later tests would see it.
    const QString savedName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Gestão Empresarial"));
    platform::QtDialogs real;
    int width = 0;
    QString title;
    // message blocks in the box's own event loop. The timer is queued beforehand and fires inside
    // that loop, where it measures the box and then accepts it; without it the call would wait for
    // a user.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            width = box->width();
            title = box->windowTitle();
            box->accept();
        }
    });
    real.message(platform::MsgKind::Error, "Ok.", platform::MsgButtons::Ok);
    QGuiApplication::setApplicationDisplayName(savedName);
    EXPECT_EQ(title, QStringLiteral("Erro"));
    // The title is measured in bold, which usually runs wider than the plain font, so the limit
    // leans to the wide side.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QStringLiteral("Erro — Gestão Empresarial")) + 100);
}

}  // namespace
