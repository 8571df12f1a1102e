// "Exportar lista" on the invoice screen: where it is, when it can be used, and the list
// saved as the list page shows it (sorted, display texts), as CSV and as .xlsx.
#include "platform/widgets/controls.h"
#include "tests/module/screen_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using platform::ScriptedDialogs;

// Opens the invoice screen for the case and owns a temporary directory. GoogleTest builds a new
// fixture object for each test, so a file saved by one case is not there for the next.
class ListExport : public cottest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        f = openScreen();
        ASSERT_NE(f, nullptr);
        // Sorting, and making row 2 the current one, show nothing on a list of fewer than two
        // rows.
        ASSERT_GT(f->cdsInvoice.RecordCount(), 1);
    }
    // The list page's texts, row by row, as the grid shows them.
    std::vector<std::string> shownLine(int row) const {
        // The texts come from the grid's own model with the display role, so the expected values
        // are formatted as on screen. The row counts from 0, while the dataset's setRecNo counts
        // from 1.
        std::vector<std::string> cells;
        auto* model = f->dbgPadrao->dataModel();
        for (int c = 0; c < model->columnCount(); ++c)
            cells.push_back(model->data(model->index(row, c), Qt::DisplayRole).toString().toStdString());
        return cells;
    }
    // Accepts a progress record only when its done count reached its total, so one that stopped
    // halfway does not pass.
    bool progressShown(const std::string& title) const {
        for (const ScriptedDialogs::Record& r : dialogs_.log())
            if (r.step == ScriptedDialogs::Step::Progress && r.text == title && r.done == r.total) return true;
        return false;
    }
    TfrmInvoice* f = nullptr;
    QTemporaryDir dir;
};

// Starts with one empty piece, so n separators give n + 1 pieces: "a;;b" gives "a", "", "b", and a
// text ending in the separator gives a last empty piece. Quotes have no meaning here, so a cell
// holding the separator would be cut in two.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

TEST_F(ListExport, ButtonMenuItemAndShortcutOfTheListPageOnly) {
    EXPECT_EQ(f->sbtExportar->geometry(), QRect(360, 4, 21, 21));
    EXPECT_EQ(f->sbtExportar->Hint(), "Exportar lista");
    EXPECT_EQ(f->mnuExportar->text(), "E&xportar lista");
    EXPECT_EQ(f->mnuExportar->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // Next to "Copiar lista" in the maintenance menu.
    const QList<QAction*> items = f->mnuManutencao->actions();
    EXPECT_EQ(items.indexOf(f->mnuExportar), items.indexOf(f->mnuComando6) + 1);
    EXPECT_TRUE(f->sbtExportar->isEnabled());
    EXPECT_TRUE(f->mnuExportar->isEnabled());
    f->ShowPage(f->tshFormulario);
    EXPECT_FALSE(f->sbtExportar->isEnabled());
    EXPECT_FALSE(f->mnuExportar->isEnabled());
    f->ShowPage(f->tshFolhaDados);
    EXPECT_TRUE(f->sbtExportar->isEnabled());
    // With changes pending the list is not what is stored: no export.
    f->sbtIncluir->Click();
    // Back on the list page, where both controls were enabled a moment ago, so the pending insert
    // is what disables the item.
    f->ShowPage(f->tshFolhaDados);
    EXPECT_FALSE(f->mnuExportar->isEnabled());
    // The answer must be queued before the click, because cancelling the insert asks for it at
    // once.
    dialogs_.expectConfirmation(true);
    f->sbtCancelar->Click();
}

TEST_F(ListExport, CtrlEOnTheSortedListSavesItAsShownInCsvAndKeepsTheCurrentInvoice) {
    // Columns count from 0, so 2 is "Cliente", the third title. The second call on the same column
    // reverses the order.
    f->dbgPadrao->sortByColumn(2);
    f->dbgPadrao->sortByColumn(2);  // client name, descending
    EXPECT_TRUE(progressShown("Ordenar lista"));
    // Row 2 is made current after sorting, so an export that left the dataset on the first or last
    // row would be noticed below.
    f->cdsInvoice.setRecNo(2);
    const std::string current = f->cdsInvoice.FieldByName("NRINVOICE").AsString();
    const QString path = dir.filePath("lista.csv");
    dialogs_.expectSaveFile(path.toStdString(), "Exportar lista")
        .expectInformation("Lista exportada para " + path.toStdString() + " (" +
                           std::to_string(f->cdsInvoice.RecordCount()) + " linhas).");
    // Qt delivers a shortcut only in the active window, so the key press has to wait for
    // activation.
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    f->dbgPadrao->setFocus();
    QTest::keyClick(f->dbgPadrao, Qt::Key_E, Qt::ControlModifier);
    dialogs_.verify();
    EXPECT_TRUE(progressShown("Exportar lista"));
    EXPECT_EQ(f->cdsInvoice.FieldByName("NRINVOICE").AsString(), current);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::string bytes = file.readAll().toStdString();
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<std::string> lines = split(bytes.substr(3), '\n');
    // Stops the test on a mismatch, because the loop below indexes the lines by row.
    ASSERT_EQ(int(lines.size()), f->cdsInvoice.RecordCount() + 2);  // titles, rows, the last line's end
    EXPECT_EQ(lines[0], "Filial;Nº Invoice;Cliente;Data Emissão;Data Venc.;Data Receb.;Nº Nota Fiscal;Situação NF-e\r");
    for (int row = 0; row < f->cdsInvoice.RecordCount(); ++row) {
        std::string line = lines[std::size_t(row) + 1];
        // Lines end in CR LF; splitting at the line feed leaves the carriage return, which would
        // otherwise stick to the last cell.
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        std::vector<std::string> shown = shownLine(row);
        // "0001" is expected as a tab and "0001", while a date with slashes stays as shown. The
        // empty check is needed because an empty cell also has no character other than digits.
        for (std::string& cell : shown)  // the codes, digits only, carry the tab that keeps them texts
            if (!cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos) cell.insert(0, "\t");
        EXPECT_EQ(split(line, ';'), shown) << "row " << row;
    }
}

TEST_F(ListExport, XlsxFromTheMenuHoldsTheTitlesTextsAndRealDates) {
    const QString path = dir.filePath("lista.xlsx");
    dialogs_.expectSaveFile(path.toStdString()).expectInformation("Lista exportada");
    f->mnuExportar->Click();
    QProcess python;
    python.start("python3", {READ_XLSX_SCRIPT, path});
    ASSERT_TRUE(python.waitForFinished(60000));
    // A failed script leaves no usable JSON, and the lookups below would then just read empty
    // values and hide the cause.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject cells = QJsonDocument::fromJson(python.readAllStandardOutput()).object()["cells"].toObject();
    EXPECT_EQ(cells["C1"].toObject()["v"].toString(), "Cliente");
    // The titles take sheet row 1, so n invoices end at row n + 1: with 5 invoices A6 exists and
    // A7 does not.
    const int last = f->cdsInvoice.RecordCount() + 1;
    EXPECT_TRUE(cells.contains(QString("A%1").arg(last)));
    EXPECT_FALSE(cells.contains(QString("A%1").arg(last + 1)));
    const std::vector<std::string> first = shownLine(0);
    EXPECT_EQ(cells["B2"].toObject()["t"].toString(), "s");
    EXPECT_EQ(cells["B2"].toObject()["v"].toString().toStdString(), first[1]);
    const QJsonObject issued = cells["D2"].toObject();
    EXPECT_EQ(issued["t"].toString(), "n");
    EXPECT_EQ(issued["fmt"].toString(), "dd/mm/yyyy");
    // Sheet row 2 holds the list's first row, so the dataset must stand on its first record for
    // the comparison.
    f->cdsInvoice.First();
    EXPECT_EQ(issued["v"].toDouble(), f->cdsInvoice.FieldByName("DTINVOICE").AsDate().days + 25569.0);
}

TEST_F(ListExport, ACancelledDialogWritesNothingAndAFailureSaysWhy) {
    // An empty path is the cancelled dialog; no message is scripted to follow it.
    dialogs_.expectSaveFile("");
    f->sbtExportar->Click();
    // The folder "sem-pasta" is not created, so the file cannot be opened there.
    const std::string missing = dir.filePath("sem-pasta/lista.csv").toStdString();
    dialogs_.expectSaveFile(missing).expectError("Não foi possível exportar a lista para " + missing + ": a pasta");
    f->sbtExportar->Click();
    const std::string wrong = dir.filePath("lista.pdf").toStdString();
    dialogs_.expectSaveFile(wrong).expectError("deve terminar em .csv ou .xlsx");
    f->sbtExportar->Click();
    dialogs_.verify();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace
