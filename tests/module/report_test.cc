// The report launcher "COT06001" on the invoice screen, and report FAS060 read back from
// its PDF.
#include "db/demo/long_invoice.h"
#include "db/fields/invoice_fields.h"
#include "host/dtm_db_geral.h"
#include "host/report_designer.h"
#include "host/velmora.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/report/report_render.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/mask.h"
#include "platform/widgets/modal_forms_gtest.h"
#include "report/cli_cot06001.h"
#include "report/frm_rel_invoice.h"
#include "invoice/frm_invoice.h"
#include "server/storage/database.h"
#include "tests/module/demo_env.h"
#include "tests/module/invoice_typing.h"
#include "tests/module/screen_fixture.h"
#include "tests/report/pdf_text.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using cottest::ScreenFixture;
using reporttest::occurrences;

class ReportLauncher : public ScreenFixture {
protected:
    // The values the launcher gives a report that asks for `names`.
    static host::TReportParams askedFor(const std::vector<std::string>& names) {
        // Goes through RequestParams of a real dialog, so the values come by the same way as when
        // a report is run. The parameters are returned by value and outlive the dialog, which ends
        // with this function.
        TfrmRelInvoice dlg;
        bool cancelled = false;
        host::TReportParams params = dlg.rpddPadrao.RequestParams(names, cancelled);
        EXPECT_FALSE(cancelled);
        return params;
    }
};

TEST_F(ReportLauncher, ReportParametersGetTheBranchAndNumberOfTheCurrentInvoice) {
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    ASSERT_GE(f.cdsInvoice.RecordCount(), 3);
    // The third row is chosen so that values taken from the first row of the list would not pass.
    f.cdsInvoice.setRecNo(3);
    const std::string branch = f.cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string number = f.cdsInvoice.FieldByName("NRINVOICE").AsString();
    ASSERT_EQ(branch.size(), 4u);
    ASSERT_FALSE(number.empty());

    host::TReportParams both = askedFor({"P_CDFILIAL", "P_NRINVOICE", "P_OUTRO"});
    EXPECT_EQ(both.ParamByName("P_CDFILIAL").AsString(), branch);
    EXPECT_EQ(both.ParamByName("P_NRINVOICE").AsString(), number);
    EXPECT_EQ(both.ParamByName("P_OUTRO").AsString(), "");  // left as the engine has it

    host::TReportParams one = askedFor({"P_NRINVOICE"});
    EXPECT_EQ(one.ParamByName("P_NRINVOICE").AsString(), number);
    EXPECT_FALSE(one.ExistParam("P_CDFILIAL"));

    // Neither parameter: nothing is filled and nothing fails; the flag stays as it came.
    TfrmRelInvoice dlg;
    host::TReportParams none({"P_DATA"});
    // Starts as true because askedFor() already passes false: a handler that cleared the flag
    // would go unnoticed there.
    bool cancel = true;
    dlg.rpddPadraoBeforeGetQueryParams(none, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(none.ParamByName("P_DATA").AsString(), "");
}

TEST_F(ReportLauncher, EmptyListNewInvoiceOrNoScreenGiveEmptyTexts) {
    EXPECT_EQ(askedFor({"P_CDFILIAL"}).ParamByName("P_CDFILIAL").AsString(), "");  // no screen yet
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    // A row just appended has no number, as numbering happens when it is posted. The launcher must
    // give an empty text for it and not the number of the invoice that was current before.
    f.cdsInvoice.Append();
    host::TReportParams fresh = askedFor({"P_CDFILIAL", "P_NRINVOICE"});
    EXPECT_EQ(fresh.ParamByName("P_NRINVOICE").AsString(), "");
    f.cdsInvoice.Cancel();
    // A packet with the header's fields and no rows gives an open but empty list, which is a
    // different case from having no screen at all.
    f.cdsInvoice.SetData(platform::Packet(invoice::headerFields()).encode());
    host::TReportParams empty = askedFor({"P_CDFILIAL", "P_NRINVOICE"});
    EXPECT_EQ(empty.ParamByName("P_CDFILIAL").AsString(), "");
    EXPECT_EQ(empty.ParamByName("P_NRINVOICE").AsString(), "");
}

TEST_F(ReportLauncher, EveryRequestMakesANewDialogThatIsReleasedWhenClosed) {
    // A QPointer turns null when its object is deleted, so each entry tells whether that dialog
    // still exists without touching freed memory.
    std::vector<QPointer<TfrmRelInvoice>> shown;
    auto closeWhenShown = [&] {
        // Has to be set up before CriaRelInvoice(), which does not return while the dialog is
        // open. The steps given here run inside that time and end by closing it.
        platform::driveModal([&] {
            ASSERT_NE(frmRelInvoice, nullptr);
            ASSERT_TRUE(frmRelInvoice->isVisible());
            shown.emplace_back(frmRelInvoice);
            frmRelInvoice->sbtFechar->Click();
        });
    };
    closeWhenShown();
    CriaRelInvoice();
    // A closed dialog is deleted later, through the event loop, and this lets that happen. No such
    // call follows the second dialog until its captions have been read, so it can still be looked
    // at there.
    flushEvents();
    closeWhenShown();
    CriaRelInvoice();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[0]);  // the first one was released when it closed
    ASSERT_TRUE(shown[1]);  // the second, closed but not yet deleted, is the current one
    EXPECT_EQ(frmRelInvoice, shown[1].data());
    EXPECT_EQ(frmRelInvoice->windowTitle(), "Relatório de Invoice");
    EXPECT_EQ(frmRelInvoice->lblCodTela->Caption(), "COT06001");
    EXPECT_EQ(frmRelInvoice->lblCodRel->Caption(), "FAS060");
    EXPECT_EQ(frmRelInvoice->rpddPadrao.ReportName, "FAS060");
    EXPECT_EQ(frmRelInvoice->size(), QSize(397, 69));
    flushEvents();
    EXPECT_FALSE(shown[1]);
    EXPECT_EQ(frmRelInvoice, nullptr);  // never left pointing at a released dialog
}

// --- Report FAS060 -------------------------------------------------------------------

struct DemoItem {
    std::string sequence, product, name;
    double unitValue = 0, value = 0;
};

struct DemoInvoice {
    std::string branch, number, client, currency, note;
    std::vector<DemoItem> items;
    std::vector<std::string> messages;
};

// Null becomes an empty text, and the result is a copy that does not depend on the statement's
// current row.
std::string column(server::Statement& st, int c) {
    return st.columnIsNull(c) ? std::string() : std::string(st.columnText(c));
}

// A demo invoice with items, NF messages and a fiscal note, read straight from storage.
DemoInvoice demoInvoiceWithNote() {
    auto db = server::openDatabase(cottest::demoDatabase());
    // The sort with LIMIT 1 makes every call pick the same invoice as long as the data stays the
    // same. The comparison with an empty text also leaves out null notes, as a comparison with
    // null is not true in SQL. Items are not demanded here, so the callers have to check or rely
    // on them.
    auto st = db->prepare(
        "SELECT I.CDFILIAL, I.NRINVOICE, C.NMRAZSOCCLIE, X.SGINDICE, I.NRLANCTONF FROM INVOICE I "
        "JOIN CLIENTE C ON C.CDCLIENTE = I.CDCLIENTE JOIN INDICE X ON X.CDINDICE = I.CDINDICE "
        "WHERE I.NRLANCTONF <> '' AND EXISTS (SELECT 1 FROM DADOSADICINV D WHERE D.CDFILIAL = I.CDFILIAL "
        "AND D.NRINVOICE = I.NRINVOICE) ORDER BY I.CDFILIAL, I.NRINVOICE LIMIT 1");
    if (!st->step()) throw std::runtime_error("the demo data has no invoice with a note and messages");
    // The values are given by position: the order of the selected columns must stay that of the
    // members of DemoInvoice, and likewise for the items and DemoItem below. Bound parameters
    // count from 1, columns from 0.
    DemoInvoice inv{column(*st, 0), column(*st, 1), column(*st, 2), column(*st, 3), column(*st, 4), {}, {}};
    auto items = db->prepare(
        "SELECT I.NRSEQITINVOI, I.CDPRODUTO, P.NMPRODUTO, I.VRUNITEINVOI, I.VRITEM FROM ITEMINVOICE I "
        "JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO WHERE I.CDFILIAL = ? AND I.NRINVOICE = ?");
    items->bindText(1, inv.branch);
    items->bindText(2, inv.number);
    while (items->step())
        inv.items.push_back(
            {column(*items, 0), column(*items, 1), column(*items, 2), items->columnDouble(3), items->columnDouble(4)});
    auto messages = db->prepare("SELECT DSDADOADIINV FROM DADOSADICINV WHERE CDFILIAL = ? AND NRINVOICE = ?");
    messages->bindText(1, inv.branch);
    messages->bindText(2, inv.number);
    while (messages->step()) inv.messages.push_back(column(*messages, 0));
    return inv;
}

class Fas060 : public ScreenFixture {
protected:
    // FAS060 of an invoice written through the report dialog's save-as-PDF command.
    std::string pdfOf(const std::string& branch, const std::string& number) {
        std::string path = dir_.filePath(QString::fromStdString(number + ".pdf")).toStdString();
        host::TReportDesigner designer;
        designer.ReportName = "FAS060";
        // The parameters are filled directly, without the invoice screen, so an invoice can be
        // printed that no list shows. The lambda holds references to the arguments, which is
        // enough because the designer does not outlive this function.
        designer.BeforeGetQueryParams = [&](host::TReportParams& params, bool&) {
            params.ParamByName("P_CDFILIAL").SetAsString(branch);
            params.ParamByName("P_NRINVOICE").SetAsString(number);
        };
        // The two dialogs are expected in this order: the file is chosen, then its path is
        // reported. The second last log entry read below is therefore the save dialog, whose
        // suggested name must end, for example, in "/FAS060-0001-0000000001.pdf".
        dialogs_.expectSaveFile(path, "PDF").expectInformation("Relatório gravado em " + path + ".");
        EXPECT_EQ(designer.SaveToPdf(), path);
        const platform::ScriptedDialogs::Record& asked = dialogs_.log()[dialogs_.log().size() - 2];
        EXPECT_TRUE(QString::fromStdString(asked.suggested)
                        .endsWith(QString::fromStdString("/FAS060-" + branch + "-" + number + ".pdf")))
            << asked.suggested;
        return path;
    }

    QTemporaryDir dir_;
};

// Puts the abbreviation straight into the format text, so it holds for abbreviations without
// format characters. With "US$" and 1070.21 the result is "US$ 1.070,21", the text looked for on
// the page.
std::string money(const std::string& currency, double v) {
    return platform::formatFloat(currency + " ###,###,##0.00", v);
}

// The first words of a text, as they stand on one line of a narrow column.
std::string firstWords(const std::string& s) { return s.substr(0, std::min<std::size_t>(s.size(), 18)); }

TEST_F(Fas060, DemoInvoiceReadsBackFromItsPdf) {
    const DemoInvoice inv = demoInvoiceWithNote();
    ASSERT_FALSE(inv.items.empty());
    const std::string text = reporttest::pdfText(pdfOf(inv.branch, inv.number));
    EXPECT_EQ(reporttest::pdfPages(text), 1);
    EXPECT_NE(text.find("FATURA COMERCIAL"), std::string::npos);
    EXPECT_NE(text.find("Invoice nº " + inv.number), std::string::npos);
    EXPECT_NE(text.find(firstWords(inv.client)), std::string::npos) << inv.client;
    EXPECT_NE(text.find("Nota fiscal nº " + inv.note), std::string::npos);
    EXPECT_NE(text.find("Página 1 de 1"), std::string::npos);
    // The totals are added up from the stored values and rounded once, when formatted. They are
    // compared with the printed totals, so the test does not depend on the report's own sum.
    long double unitTotal = 0, total = 0;
    for (const DemoItem& it : inv.items) {
        EXPECT_NE(text.find(platform::FormatMaskText(host::Velmora::DBPict(0), it.product)), std::string::npos);
        EXPECT_NE(text.find(firstWords(it.name)), std::string::npos) << it.name;
        EXPECT_NE(text.find(money(inv.currency, it.unitValue)), std::string::npos);
        EXPECT_NE(text.find(money(inv.currency, it.value)), std::string::npos);
        unitTotal += it.unitValue;
        total += it.value;
    }
    EXPECT_NE(text.find("Totais (" + std::to_string(inv.items.size()) + " itens)"), std::string::npos);
    EXPECT_NE(text.find(money(inv.currency, static_cast<double>(unitTotal))), std::string::npos);
    EXPECT_NE(text.find(money(inv.currency, static_cast<double>(total))), std::string::npos);
    for (const std::string& m : inv.messages) EXPECT_NE(text.find(firstWords(m)), std::string::npos) << m;
}

// Values with tax of a tenth of a cent add up to a total a cent away from the sum of the
// printed lines, unless each is stored at the cent: typed on the screen, stored by the
// server, printed from the store.
TEST_F(Fas060, ThePrintedLinesOfAnInvoiceTypedOnTheScreenAddUpToItsPrintedTotal) {
    TfrmInvoice* f = openScreen();
    ASSERT_NE(f, nullptr);
    ASSERT_GT(f->cdsItens.RecordCount(), 0) << "the first invoice has items";
    f->cdsItens.First();
    const std::string product = f->cdsItens.FieldByName("CDPRODUTO").AsString();
    // Called with no items, because the test adds its own three after the tax rate is set. The
    // product is read before this call, while the items of the old invoice are still shown.
    cottest::enterNewInvoiceLikeCurrent(*f, 0);
    f->cdsInvoice.Edit();
    // With 7 percent, 1000.20 becomes 1070.214 and is stored as 1070.21. Three such lines make
    // 3210.63, while the sum of the unrounded values, 3210.642, would print as 3210.64. The two
    // results differ by the one cent that the checks below look for.
    f->cdsInvoice.FieldByName("VRPEACRINVOI").SetAsFloat(7);
    f->cdsInvoice.Post();
    for (int i = 0; i < 3; ++i) cottest::addItem(*f, product, "", "", 1000.2);  // with tax 1.070,214 each
    f->sbtConfirmar->Click();
    ASSERT_FALSE(f->Editando()) << "confirmed";
    const std::string branch = f->cdsInvoice.FieldByName("CDFILIAL").AsString();
    const std::string number = f->cdsInvoice.FieldByName("NRINVOICE").AsString();
    const std::string currency = f->cdsInvoice.FieldByName("SGINDICE").AsString();

    const std::string text = reporttest::pdfText(pdfOf(branch, number));
    EXPECT_EQ(occurrences(text, money(currency, 1070.21)), 3) << text;
    EXPECT_NE(text.find(money(currency, 3210.63)), std::string::npos) << text;  // 3 × 1.070,21
    EXPECT_EQ(text.find(money(currency, 3210.64)), std::string::npos) << "the unrounded sum, 3.210,642";
    closeScreen();
}

TEST_F(Fas060, ThreeHundredItemsBreakOverPagesWithTheColumnTitlesRepeated) {
    const DemoInvoice base = demoInvoiceWithNote();
    const std::string number = "0000099300";
    {
        // The block closes this database handle before the report is made, so the long invoice is
        // completely written when it is read.
        auto db = server::openDatabase(cottest::demoDatabase());
        demo::addLongInvoice(*db, base.branch, base.number, number, 300, {base.items.front().product});
    }
    const std::string text = reporttest::pdfText(pdfOf(base.branch, number));
    const int pages = reporttest::pdfPages(text);
    ASSERT_GT(pages, 2);
    EXPECT_EQ(occurrences(text, "Valor com imposto"), pages);  // titles on every page
    EXPECT_EQ(occurrences(text, "Invoice nº " + number), pages);
    for (int p = 1; p <= pages; ++p)
        EXPECT_EQ(occurrences(text, "Página " + std::to_string(p) + " de " + std::to_string(pages)), 1) << p;
    // Item i has the value 2000 + i, so every line has a text of its own. Finding each exactly
    // once shows that no line is lost or printed twice at a page break. The total is 300 × 2000
    // plus 1 + 2 + … + 300 = 45150, together 645150.
    for (int i = 1; i <= 300; ++i) EXPECT_EQ(occurrences(text, money(base.currency, 2000 + i)), 1) << i;
    EXPECT_NE(text.find("Totais (300 itens)"), std::string::npos);
    EXPECT_NE(text.find(money(base.currency, 300 * 2000 + 45150)), std::string::npos);

    // The first page as a picture, for a look (kept when REPORT_PICTURE_DIR names a folder).
    const QString out = qEnvironmentVariable("REPORT_PICTURE_DIR", dir_.path());
    QProcess ppm;
    // The option -singlefile keeps the page number out of the file name, so the picture is exactly
    // fas060_page1.png. The tool has to be installed: if it cannot start, the wait below returns
    // false and the test stops.
    ppm.start("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile",
                           QString::fromStdString(dir_.filePath(QString::fromStdString(number + ".pdf")).toStdString()),
                           out + "/fas060_page1"});
    ASSERT_TRUE(ppm.waitForFinished(60000));
    EXPECT_EQ(ppm.exitCode(), 0);
    // A file that does not exist has size 0, so this covers both a missing picture and one with
    // next to nothing in it.
    EXPECT_GT(QFile(out + "/fas060_page1.png").size(), 10000);
}

TEST_F(Fas060, AnInvoiceThatIsNotStoredOrAReportThatIsMissingIsAPortugueseError) {
    host::TReportDesigner designer;
    designer.ReportName = "FAS060";
    designer.BeforeGetQueryParams = [](host::TReportParams& params, bool&) {
        params.ParamByName("P_CDFILIAL").SetAsString("0001");
        params.ParamByName("P_NRINVOICE").SetAsString("");
    };
    try {
        designer.Prepare();
        ADD_FAILURE() << "prepared a report of no invoice";
    } catch (const platform::Error& e) {
        // The number is empty, which is why two blanks stand after "invoice" in the expected text.
        EXPECT_STREQ(e.what(), "A invoice  da filial 0001 não está gravada; não há o que imprimir.");
    }
    // A cancelled file dialog writes nothing.
    designer.ReportName = "FAS060";
    designer.BeforeGetQueryParams = [](host::TReportParams& params, bool&) {
        params.ParamByName("P_CDFILIAL").SetAsString("0001");
        params.ParamByName("P_NRINVOICE").SetAsString("0000000001");
    };
    // An empty path plays the user closing the file dialog. SaveToPdf() then returns an empty
    // text, and no message about a written file is expected.
    dialogs_.expectSaveFile("");
    EXPECT_EQ(designer.SaveToPdf(), "");

    designer.ReportName = "FAS999";
    try {
        designer.Prepare();
        ADD_FAILURE() << "prepared a missing report";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("O relatório FAS999 não foi encontrado"), std::string::npos) << e.what();
    }
    // A report is asked for by its bare name; one that contains a path to another folder is
    // refused with the same kind of error.
    designer.ReportName = "../FAS060";
    EXPECT_THROW(designer.Prepare(), platform::Error);
}

TEST_F(Fas060, APostgresLocalDatabaseGivesTheSamePages) {
    if (cottest::demoPostgres().empty()) GTEST_SKIP() << "INVOICE_TEST_PG not set";
    const DemoInvoice inv = demoInvoiceWithNote();
    host::TReportDesigner designer;
    designer.ReportName = "FAS060";
    designer.BeforeGetQueryParams = [&](host::TReportParams& params, bool&) {
        params.ParamByName("P_CDFILIAL").SetAsString(inv.branch);
        params.ParamByName("P_NRINVOICE").SetAsString(inv.number);
    };
    // Each call prepares the report anew, so it reads from whichever local database is open at
    // that moment. The pages are reduced to their texts, which can be compared directly.
    auto pages = [&] {
        std::vector<QStringList> out;
        for (const platform::report::Page& p : designer.Prepare().pages) out.push_back(platform::report::pageTexts(p));
        return out;
    };
    const auto onSqlite = pages();
    host::dtmDBGeral().Open(cottest::demoPostgres());
    const auto onPostgres = pages();
    // The demo database is opened again before the comparisons, since a failing assertion leaves
    // the test at once and later tests share this connection.
    host::dtmDBGeral().Open(cottest::demoDatabase());
    ASSERT_EQ(onSqlite.size(), 1u);
    EXPECT_EQ(onPostgres, onSqlite);
}

TEST_F(Fas060, AMalformedReportFileIsShownAsAnErrorFromTheDialog) {
    QTemporaryDir reports;
    QFile broken(reports.filePath("FAS060.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The JSON itself is well formed. The fault is in the text of the cell, where the brace that
    // opens the field name is not closed, so the error has to come from reading the report's
    // contents.
    broken.write("{\"report\": \"FAS060\", \"body\": [{\"band\": [[{\"text\": \"{invoice.NRINVOICE\"}]]}]}");
    broken.close();
    // The variable points the report lookup at the folder with the broken file. It belongs to the
    // whole process and is removed at the end, so that later tests find the real reports again.
    qputenv("INVOICE_REPORTS_DIR", reports.path().toUtf8());
    TfrmRelInvoice dlg;
    dialogs_.expectError("O arquivo de relatório FAS060.json é inválido");
    dlg.sbtVisualizar->Click();
    dialogs_.expectError("O arquivo de relatório FAS060.json é inválido");
    dlg.sbtPDF->Click();  // nothing is asked nor written
    qunsetenv("INVOICE_REPORTS_DIR");
}

// --- The print command of the screen --------------------------------------------------

class PrintCommand : public ScreenFixture {};

TEST_F(PrintCommand, PrintButtonPreviewsTheCurrentInvoice) {
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    f.cdsInvoice.setRecNo(2);
    const std::string number = f.cdsInvoice.FieldByName("NRINVOICE").AsString();
    dialogs_.expectPrintPreview("Fatura comercial");
    // Prepared before the Print button is clicked, because that click does not return until the
    // report dialog is closed. The inner steps preview first and close afterwards.
    platform::driveModal([&] {
        ASSERT_NE(frmRelInvoice, nullptr);
        frmRelInvoice->sbtVisualizar->Click();
        frmRelInvoice->sbtFechar->Click();
    });
    f.sbtImprimir->Click();
    ASSERT_FALSE(dialogs_.log().empty());
    // The preview is the last dialog recorded, and its entry carries the PDF itself. The bytes are
    // written to a file because pdfText() reads from a path.
    const platform::ScriptedDialogs::Record& preview = dialogs_.log().back();
    ASSERT_EQ(preview.step, platform::ScriptedDialogs::Step::PrintPreview);
    QTemporaryDir dir;
    const QString path = dir.filePath("preview.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(preview.document.data(), static_cast<qint64>(preview.document.size()));
    file.close();
    const std::string text = reporttest::pdfText(path.toStdString());
    EXPECT_NE(text.find("Invoice nº " + number), std::string::npos);
    EXPECT_NE(text.find("Página 1 de"), std::string::npos);
}

TEST_F(PrintCommand, RefusedWithPendingChangesForAnUnnumberedInvoiceAndOnAnEmptyList) {
    IniProc();
    TfrmInvoice& f = *frmInvoice;
    f.cdsInvoice.Edit();
    dialogs_.expectError("Há alterações não gravadas na invoice. Confirme ou cancele antes de imprimir.");
    f.sbtImprimir->Click();
    dialogs_.expectConfirmation(true, "Cancelar operação?");  // as the user ends the edit
    f.sbtCancelar->Click();

    // An item changed and not sent is not in storage either.
    ASSERT_FALSE(f.cdsItens.IsEmpty());
    // The header is unchanged here, so the refusal is due to the deleted item alone.
    // CancelUpdates() then brings the item back, or the pending deletion would still be there for
    // the cases below.
    f.cdsItens.Delete();
    dialogs_.expectError("Há alterações não gravadas na invoice.");
    f.sbtImprimir->Click();
    f.cdsItens.CancelUpdates();

    const platform::FieldDefs fields = invoice::headerFields();
    std::size_t branchColumn = 0;
    while (fields[branchColumn].name != "CDFILIAL") ++branchColumn;
    platform::PacketBuilder unnumbered(fields);
    unnumbered.addRow();
    // The branch is the one field given a value, so the row exists but has no number. This reaches
    // the message about numbering and not the one for an empty list, which the last case produces
    // with a packet of no rows.
    unnumbered.setText(branchColumn, "0001");
    f.cdsInvoice.SetData(std::move(unnumbered).encode());
    dialogs_.expectError("A invoice ainda não foi numerada. Confirme-a antes de imprimir.");
    f.sbtImprimir->Click();

    f.cdsInvoice.SetData(platform::Packet(invoice::headerFields()).encode());
    dialogs_.expectError("Não há invoice para imprimir.");
    f.sbtImprimir->Click();
    EXPECT_EQ(frmRelInvoice, nullptr);  // no dialog was opened
}

}  // namespace
