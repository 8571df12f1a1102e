// Prints how long report FAS060 of a 300-item invoice takes from its parameters to the
// closed PDF file (report file read, queries on the local database, layout, PDF), and, as
// the anchor of the same run, the same item rows as an HTML table printed to a PDF through
// QTextDocument::print. Then the DANFE of a note of those 300 items, from its XML to the
// closed PDF (report file read, XPath rows, layout with barcode, PDF), against FAS060.
#include "db/demo/demo_data.h"
#include "db/demo/long_invoice.h"
#include "host/danfe.h"
#include "host/dtm_db_geral.h"
#include "host/report_designer.h"
#include "host/report_local_data.h"
#include "platform/data/text_format.h"
#include "platform/report/report_render.h"
#include "server/nfe/nfe_xml.h"
#include "server/storage/database.h"
#include "server/storage/schema.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 300;
// An odd count gives the median a true middle: v[3] of seven sorted times.
constexpr int kRuns = 7;

struct Invoice {
    std::string branch, number;
};

// A demo store with one more invoice of 300 items, copied from a demo invoice.
Invoice makeStore(const std::string& path) {
    auto db = server::openDatabase(path);
    server::migrateSchema(*db);
    const QDate today = QDate::currentDate();
    demo::loadDemoData(*db, platform::makeDate(today.year(), today.month(), today.day()));
    auto first = db->prepare("SELECT CDFILIAL, NRINVOICE FROM INVOICE ORDER BY CDFILIAL, NRINVOICE LIMIT 1");
    first->step();
    // Copied into strings of their own, since they are used after other statements have run on the
    // store.
    const std::string branch(first->columnText(0)), source(first->columnText(1));
    // The number is text, so its leading zeros are part of the key. The new invoice stays in the
    // branch of the one it is copied from.
    Invoice inv{branch, "0000099300"};
    auto products = db->prepare("SELECT CDPRODUTO FROM PRODUTO ORDER BY CDPRODUTO");
    std::vector<std::string> codes;
    while (products->step()) codes.emplace_back(products->columnText(0));
    demo::addLongInvoice(*db, branch, source, inv.number, kItems, codes);
    return inv;
}

// Takes the middle of the sorted copy, so one slow run does not move the figure as it would a
// mean. v must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The clock starts before the designer is built, so its set-up counts as well. The store must
// already be open in dtmDBGeral, as no path is passed here.
double fas060Ms(const Invoice& inv, const std::string& pdf) {
    QElapsedTimer t;
    t.start();
    host::TReportDesigner designer;
    designer.ReportName = "FAS060";
    // Set before Prepare, so the invoice's key is in place for the report's queries. The reference
    // to inv is good because the designer does not outlive this call.
    designer.BeforeGetQueryParams = [&](host::TReportParams& params, bool&) {
        params.ParamByName("P_CDFILIAL").SetAsString(inv.branch);
        params.ParamByName("P_NRINVOICE").SetAsString(inv.number);
    };
    platform::report::writePdf(designer.Prepare(), pdf);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// A name may hold an ampersand or an angle bracket, which setHtml would otherwise read as markup.
QString escaped(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

double qtextDocumentMs(const Invoice& inv, const std::string& pdf) {
    QElapsedTimer t;
    t.start();
    // The query runs inside the timing, as it does for the report, so both sides start from the
    // database.
    host::LocalReportData data;
    // The item number is text. Sorting by length first puts 2 before 10; text order alone would
    // put 10 before 2.
    const platform::report::Table items = data.run(
        "SELECT I.NRSEQITINVOI, I.CDPRODUTO, P.NMPRODUTO, I.VRUNITEINVOI, I.VRITEM FROM ITEMINVOICE I\n"
        "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO\n"
        "WHERE I.CDFILIAL = :P_CDFILIAL AND I.NRINVOICE = :P_NRINVOICE\n"
        "ORDER BY LENGTH(I.NRSEQITINVOI), I.NRSEQITINVOI",
        {{"P_CDFILIAL", inv.branch}, {"P_NRINVOICE", inv.number}});
    QString html =
        "<table border=\"1\" cellspacing=\"0\" width=\"100%\"><thead><tr><th>Seq.</th><th>Produto</th>"
        "<th>Descrição</th><th>Valor sem imposto</th><th>Valor com imposto</th></tr></thead><tbody>";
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
    // print() ends its painter before it returns, so the PDF is complete when the clock is read on
    // the next line.
    doc.print(&printer);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The NF-e XML of a note of the invoice's items, as the server writes it (unsigned: the
// DANFE does not read the signature).
std::string noteXml(const Invoice& inv) {
    // Runs once in main, before the timings, so neither this query nor building the XML counts in
    // the DANFE's figure.
    host::LocalReportData data;
    const platform::report::Table items = data.run(
        "SELECT I.CDPRODUTO, P.NMPRODUTO, P.CDNCMPROD, P.CDCFOPPROD, P.SGUNIDPROD, I.VRITEM FROM ITEMINVOICE I\n"
        "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO\n"
        "WHERE I.CDFILIAL = :P_CDFILIAL AND I.NRINVOICE = :P_NRINVOICE\n"
        "ORDER BY LENGTH(I.NRSEQITINVOI), I.NRSEQITINVOI",
        {{"P_CDFILIAL", inv.branch}, {"P_NRINVOICE", inv.number}});
    namespace nfe = server::nfe;
    // Number, date, issuer and recipient are fixed; what varies with the store is the list of
    // items.
    nfe::Note n;
    n.stateCode = 35;
    n.randomCode = "12345678";
    n.series = 1;
    n.number = 300;
    n.year = 2027;
    n.month = 1;
    n.day = 4;
    n.issueTime = "10:00:00-03:00";
    n.issuer = {"47352186000101",
                "Exportadora Ipê S.A.",
                "110042490114",
                "3",
                {"Av. Paulista", "1842", "", "Bela Vista", "3550308", "São Paulo", "SP", "01310200", "1058", "Brasil"}};
    n.recipient = {nfe::RecipientKind::Foreign,
                   "DE813456789",
                   "Müller Import GmbH",
                   {"Am Sandtorkai", "54", "", "HafenCity", "9999999", "EXTERIOR", "EX", "", "230", "Alemanha"},
                   ""};
    for (const auto& row : items.rows) {
        // A code that is not eight characters long gives way to a fixed one.
        const std::string ncm = row[2].asText().size() == 8 ? row[2].asText() : "09011110";
        // A CFOP is kept only when it has four characters and starts with 7: 5102 becomes 7102.
        // The length is tested first, so an empty text is never indexed.
        const std::string cfop = row[3].asText().size() == 4 && row[3].asText()[0] == '7' ? row[3].asText() : "7102";
        // The LEFT JOIN leaves the product's columns empty when it has no match; the name then
        // falls back to the code and the unit to "UN". The amount goes in as whole cents, rounded
        // because 19.99 * 100 comes out just below 1999 in a double and truncation would lose a
        // cent.
        n.items.push_back({row[0].asText(), row[1].asText().empty() ? row[0].asText() : row[1].asText(), ncm, cfop,
                           row[4].asText().empty() ? "UN" : row[4].asText(), std::llround(row[5].number * 100)});
    }
    n.messages = {"Exportação imune do ICMS"};
    n.shipmentState = "SP";
    n.shipmentPlace = "Porto de Santos";
    return nfe::buildNFeXml(n).xml;
}

// Covers the same span as fas060Ms, from building the designer to the written PDF, so the two can
// be compared. setUpDanfe has to come before Prepare, which works from what it set.
double danfeMs(const std::string& xml, const std::string& pdf) {
    QElapsedTimer t;
    t.start();
    host::TReportDesigner designer;
    host::setUpDanfe(designer, xml, "Autorizada");
    platform::report::writePdf(designer.Prepare(), pdf);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is built, so the variable is set before
    // that. A value already in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string store = dir.filePath("bench.sqlite").toStdString();
    const Invoice inv = makeStore(store);
    // Opened before noteXml and the measurements, which read the invoice through this shared
    // connection.
    host::dtmDBGeral().Open(store);
    const std::string pdf = dir.filePath("fas060.pdf").toStdString();
    const std::string anchorPdf = dir.filePath("anchor.pdf").toStdString();
    const std::string danfePdf = dir.filePath("danfe.pdf").toStdString();
    const std::string xml = noteXml(inv);
    fas060Ms(inv, pdf);  // warm-up: fonts, drivers
    qtextDocumentMs(inv, anchorPdf);
    danfeMs(xml, danfePdf);
    std::vector<double> report, anchor, danfe;
    // The three are measured in turn within each round, so a slow spell of the machine falls on
    // all of them and disturbs the ratios less than three separate series would.
    for (int i = 0; i < kRuns; ++i) {
        report.push_back(fas060Ms(inv, pdf));
        anchor.push_back(qtextDocumentMs(inv, anchorPdf));
        danfe.push_back(danfeMs(xml, danfePdf));
    }
    const double r = median(report), a = median(anchor), d = median(danfe);
    std::printf("report.fas060_300_items_ms = %.1f\n", r);
    std::printf("report.qtextdocument_300_items_ms = %.1f\n", a);
    // Below 1 the report is the faster: 80 ms against 100 ms gives 0.80.
    std::printf("report.fas060_vs_qtextdocument_ratio = %.2f (goal <= 1)\n", r / a);
    std::printf("report.danfe_300_items_ms = %.1f\n", d);
    std::printf("report.danfe_vs_fas060_ratio = %.2f (goal <= 1.5)\n", d / r);
    return 0;
}
