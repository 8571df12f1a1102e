// Prints how long report FAS060 of a 300-item invoice takes from its parameters to the
// closed PDF file (report file read, queries on the local database, layout, PDF), and, as
// the anchor of the same run, the same item rows as an HTML table printed to a PDF through
// QTextDocument::print.
#include "db/demo/demo_data.h"
#include "db/demo/long_invoice.h"
#include "host/dtm_db_geral.h"
#include "host/report_designer.h"
#include "host/report_local_data.h"
#include "platform/data/text_format.h"
#include "platform/report/report_render.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The printed names say 300 items, so they have to change along with this.
constexpr int kItems = 300;
constexpr int kRuns = 7;

// The two key values that pick the invoice in both the report's parameters and the anchor's query.
struct Invoice {
    std::string branch, number;
};

// A demo store with one more invoice of 300 items, copied from a demo invoice.
Invoice makeStore(const std::string& path) {
    auto db = server::openDatabase(path);
    server::migrateSchema(*db);
    const QDate today = QDate::currentDate();
    demo::loadDemoData(*db, platform::makeDate(today.year(), today.month(), today.day()));
    // The ordering makes the copied invoice the same one for the same demo data, whatever order
    // the table is stored in.
    auto first = db->prepare("SELECT CDFILIAL, NRINVOICE FROM INVOICE ORDER BY CDFILIAL, NRINVOICE LIMIT 1");
    first->step();
    const std::string branch(first->columnText(0)), source(first->columnText(1));
    const Invoice inv{branch, "0000099300"};
    auto products = db->prepare("SELECT CDPRODUTO FROM PRODUTO ORDER BY CDPRODUTO");
    std::vector<std::string> codes;
    while (products->step()) codes.emplace_back(products->columnText(0));
    demo::addLongInvoice(*db, branch, source, inv.number, kItems, codes);
    return inv;
}

// Takes a copy, so sorting leaves the caller's runs alone. The list must not be empty; of 7 runs
// it returns the fourth smallest, and an even count gives the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fas060Ms(const Invoice& inv, const std::string& pdf) {
    QElapsedTimer t;
    t.start();
    // The designer is created inside the timing, so each run pays for its setup again.
    host::TReportDesigner designer;
    designer.ReportName = "FAS060";
    // Must be set before Prepare, which needs the two parameters for its queries. Capturing inv by
    // reference is enough because the designer does not outlive this call.
    designer.BeforeGetQueryParams = [&](host::TReportParams& params, bool&) {
        params.ParamByName("P_CDFILIAL").SetAsString(inv.branch);
        params.ParamByName("P_NRINVOICE").SetAsString(inv.number);
    };
    platform::report::writePdf(designer.Prepare(), pdf);
    return t.nsecsElapsed() / 1e6;
}

// setHtml would read characters such as & or < in a product name as markup.
QString escaped(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

double qtextDocumentMs(const Invoice& inv, const std::string& pdf) {
    QElapsedTimer t;
    t.start();
    host::LocalReportData data;
    // The left join keeps items whose product is not found. Sequence numbers are texts, so they
    // are ordered by length first: 2 comes before 10, which plain text order would reverse.
    const platform::report::Table items = data.run(
        "SELECT I.NRSEQITINVOI, I.CDPRODUTO, P.NMPRODUTO, I.VRUNITEINVOI, I.VRITEM FROM ITEMINVOICE I\n"
        "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO\n"
        "WHERE I.CDFILIAL = :P_CDFILIAL AND I.NRINVOICE = :P_NRINVOICE\n"
        "ORDER BY LENGTH(I.NRSEQITINVOI), I.NRSEQITINVOI",
        {{"P_CDFILIAL", inv.branch}, {"P_NRINVOICE", inv.number}});
    QString html = "<table border=\"1\" cellspacing=\"0\" width=\"100%\"><thead><tr><th>Seq.</th><th>Produto</th>"
                   "<th>Descrição</th><th>Valor sem imposto</th><th>Valor com imposto</th></tr></thead><tbody>";
    // The cells follow the order of the SELECT list and of the heading above; change all three
    // together.
    for (const auto& row : items.rows) {
        html += "<tr><td align=\"right\">" + escaped(row[0].asText()) + "</td><td>" + escaped(row[1].asText()) +
                "</td><td>" + escaped(row[2].asText()) + "</td><td align=\"right\">" +
                escaped(platform::formatFloat("###,###,##0.00", row[3].number)) + "</td><td align=\"right\">" +
                escaped(platform::formatFloat("###,###,##0.00", row[4].number)) + "</td></tr>";
    }
    html += "</tbody></table>";
    QTextDocument doc;
    doc.setHtml(html);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // print returns after the last page is painted, so the time below covers layout and PDF
    // output.
    doc.print(&printer);
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which chooses its platform when constructed. A value
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string store = dir.filePath("bench.sqlite").toStdString();
    const Invoice inv = makeStore(store);
    // Neither timed routine names a database, so the store is opened here, before the first of
    // them runs.
    host::dtmDBGeral().Open(store);
    const std::string pdf = dir.filePath("fas060.pdf").toStdString();
    const std::string anchorPdf = dir.filePath("anchor.pdf").toStdString();
    fas060Ms(inv, pdf);  // warm-up: fonts, drivers
    qtextDocumentMs(inv, anchorPdf);
    std::vector<double> report, anchor;
    // The two are run in turn, so a machine that slows down or speeds up midway affects both
    // medians alike.
    for (int i = 0; i < kRuns; ++i) {
        report.push_back(fas060Ms(inv, pdf));
        anchor.push_back(qtextDocumentMs(inv, anchorPdf));
    }
    const double r = median(report), a = median(anchor);
    std::printf("report.fas060_300_items_ms = %.1f\n", r);
    std::printf("report.qtextdocument_300_items_ms = %.1f\n", a);
    std::printf("report.fas060_vs_qtextdocument_ratio = %.2f (goal <= 1)\n", r / a);
    return 0;
}
