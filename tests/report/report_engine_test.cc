// The report engine on rows given in the test: files, templates, page breaks, PDF output.
#include "platform/data/errors.h"
#include "platform/report/report_engine.h"
#include "platform/report/report_barcode.h"
#include "platform/report/report_file.h"
#include "platform/report/report_font.h"
#include "platform/report/report_render.h"
#include "tests/report/pdf_text.h"

#include <QFontMetricsF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace rep = platform::report;

// The sample behind most tests here. It has one query with its SQL as a text and one as a list of
// lines, a money format that takes its symbol from the cab row, and a band that depends on NOTA.
// Several tests change it by replacing exact pieces of this text, so an edit here must keep those
// pieces.
const char* kOrders = R"({
  "report": "T01", "title": "Pedidos",
  "parameters": ["P_NR"],
  "queries": [
    {"name": "cab", "sql": "SELECT * FROM CAB WHERE NR = :P_NR", "emptyError": "Pedido {param.P_NR} não gravado."},
    {"name": "linhas", "sql": ["SELECT * FROM LIN", "WHERE NR = :P_NR"]}
  ],
  "formats": {"moeda": "{cab.SG} ###,##0.00"},
  "pageHeader": [[{"text": "Pedido {cab.NR} de {cab.DT|date}"}]],
  "pageFooter": [[{"text": "Página {page} de {pages}", "align": "right"}]],
  "body": [
    {"table": "linhas", "empty": "Pedido sem linhas.",
     "columns": [{"title": "Seq", "text": "{SEQ}", "width": 10}, {"title": "Valor", "text": "{VR|moeda}", "align": "right"}]},
    {"band": [[{"text": "Total {sum(linhas.VR)|moeda} em {count(linhas)} linhas"}]]},
    {"when": "{cab.NOTA}", "band": [[{"text": "Nota {cab.NOTA}"}]]}
  ]
})";

// One order row. An empty nota becomes a default Value and not an empty text, which is how the
// band with "when" is left out.
rep::Table header(const std::string& nota) {
    return {{"NR", "DT", "SG", "NOTA"},
            {{rep::Value::ofText("0000000007"), rep::Value::ofText("2026-03-09"), rep::Value::ofText("US$"),
              nota.empty() ? rep::Value{} : rep::Value::ofText(nota)}}};
}

// VR equals SEQ, so the total of n lines is n(n+1)/2 and easy to check. A count of 0 still names
// the columns but has no rows.
rep::Table lines(int count) {
    rep::Table t{{"SEQ", "VR"}, {}};
    for (int i = 1; i <= count; ++i) t.rows.push_back({rep::Value::ofText(std::to_string(i)), rep::Value::ofNumber(i)});
    return t;
}

// Goes straight to layoutRows with ready rows, so the layout tests need no data source and the SQL
// in the sample is not run.
rep::Document orders(int count, const std::string& nota = {}) {
    return rep::layoutRows(rep::parseReport(kOrders, "T01.json"), {{"P_NR", "0000000007"}},
                           {{"cab", header(nota)}, {"linhas", lines(count)}});
}

// One list per page, in the order the layout placed the texts; the tests index into it by
// position.
std::vector<QStringList> texts(const rep::Document& doc) {
    std::vector<QStringList> out;
    for (const rep::Page& p : doc.pages) out.push_back(rep::pageTexts(p));
    return out;
}

// Each case has a single fault and a fragment of the message expected for it. The message must
// also name the file given to parseReport, so that a user knows which report to correct.
TEST(ReportFile, MalformedFilesAreRefusedNamingTheFault) {
    struct Case {
        const char* json;
        const char* fault;
    } cases[] = {
        {"{\"report\": \"X\", ", "erro de sintaxe"},
        {"[1, 2]", "deve ser um objeto"},
        {R"({"title": "sem código"})", "falta report"},
        {R"({"report": 12})", "report deve ser um texto"},
        {R"({"report": "X", "body": [{"band": [[{"text": "{nada.CAMPO}"}]]}]})", "consulta \"nada\", que não existe"},
        {R"({"report": "X", "body": [{"band": [[{"text": "{CAMPO}"}]]}]})", "fora de uma tabela"},
        {R"({"report": "X", "body": [{"band": [[{"text": "{param.P_X}"}]]}]})", "parâmetro P_X"},
        {R"({"report": "X", "body": [{"band": [[{"text": "{aberta"}]]}]})", "sem fechamento"},
        {R"({"report": "X", "body": [{"band": [[{"text": "a", "width": 70}, {"text": "b", "width": 40}]]}]})",
         "mais de 100%"},
        {R"({"report": "X", "body": [{"band": [[{"text": "a", "align": "meio"}]]}]})", "align deve ser"},
        {R"({"report": "X", "queries": [{"name": "q", "sql": "x"}, {"name": "q", "sql": "y"}]})", "duas vezes"},
        {R"({"report": "X", "queries": [{"name": "q", "sql": "x"}], "body": [{"table": "q", "columns": []}]})",
         "não tem colunas"},
        {R"({"report": "X", "body": [{"band": [], "table": "q"}]})", "band ou table"},
        {R"({"report": "X", "page": {"margin": 400}})", "page.margin fora do intervalo"},
        {R"({"report": "X", "body": [{"band": [[{"text": "a", "fill": "vermelho"}]]}]})", "cor #rrggbb"},
        {R"({"report": "X", "queries": [{"name": "q", "document": "D", "sql": "x", "rows": "/a", "fields": {"A": "."}}]})",
         "sql ou document, não os dois"},
        {R"({"report": "X", "queries": [{"name": "q", "document": "D", "rows": "/a[", "fields": {"A": "."}}]})",
         "rows não é um XPath válido"},
        {R"({"report": "X", "queries": [{"name": "q", "document": "D", "rows": "/a"}]})", "não tem campos"},
        {R"({"report": "X", "body": [{"band": [[{"text": "1", "barcode": "qr"}]]}]})", "barcode deve ser code128c"},
        {R"({"report": "X", "body": [{"band": [[{"text": "a", "size": 6, "minSize": 8}]]}]})", "minSize é maior"},
    };
    for (const Case& c : cases) {
        try {
            rep::parseReport(c.json, "X.json");
            // Reached only when nothing was thrown. ADD_FAILURE records and goes on, so the
            // remaining cases still run; an exception of another type would leave the loop and
            // fail the test.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const platform::Error& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("O arquivo de relatório X.json é inválido"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.fault), std::string::npos) << msg;
        }
    }
}

TEST(ReportFile, MissingOrUnreadableFileIsAClearError) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath("FAS999.json").toStdString();
    try {
        rep::loadReportFile(missing);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("não existe"), std::string::npos) << e.what();
    }
    // A folder exists but cannot be read as a report, so it takes another path than the missing
    // file above.
    EXPECT_THROW(rep::loadReportFile(dir.path().toStdString()), platform::Error);  // a folder
}

// Relies on the order of texts on a page: the header, the two column titles, the rows as pairs of
// SEQ and VR, and the footer last.
TEST(ReportLayout, LongTableBreaksOverPagesWithTitlesRepeatedAndPagesNumbered) {
    const rep::Document doc = orders(300);
    const auto pages = texts(doc);
    ASSERT_GT(pages.size(), 3u);
    // arg() replaces both %1 markers, so with 7 pages this is "Página 7 de 7".
    const QString last = QString("Página %1 de %1").arg(pages.size());
    std::vector<int> seen;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QStringList& t = pages[i];
        // Header, column titles, rows..., footer: the titles open every page's body.
        ASSERT_GE(t.size(), 4);
        EXPECT_EQ(t[0], "Pedido 0000000007 de 09/03/2026");
        EXPECT_EQ(t[1], "Seq") << "page " << i + 1;
        EXPECT_EQ(t[2], "Valor");
        EXPECT_EQ(t.back(), QString("Página %1 de %2").arg(i + 1).arg(pages.size()));
        // Starts after the header and titles and steps over SEQ and VR together. On the last page
        // the pair starting at the total has the footer as its second text, which does not begin
        // with "US$ ", so it is not taken for a row.
        for (int k = 3; k + 1 < t.size(); k += 2)
            if (t[k + 1].startsWith("US$ ")) seen.push_back(t[k].toInt());
    }
    std::vector<int> expected(300);
    for (int i = 0; i < 300; ++i) expected[i] = i + 1;
    EXPECT_EQ(seen, expected);  // every row once, in order, none lost at a break
    // 300 * 301 / 2 = 45150, shown with the Brazilian separators and the symbol from the cab row.
    EXPECT_TRUE(pages.back().contains("Total US$ 45.150,00 em 300 linhas"));
    EXPECT_EQ(pages.back().back(), last);
    EXPECT_TRUE(pages.front().contains("US$ 1,00"));
}

// A table without rows still takes a page and keeps its titles, shows its "empty" text, and sums
// and counts to zero. The Nota band appears only when the row has a value for it.
TEST(ReportLayout, EmptyTablesAndOptionalBands) {
    const auto empty = texts(orders(0));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].contains("Pedido sem linhas."));
    EXPECT_TRUE(empty[0].contains("Seq"));
    EXPECT_TRUE(empty[0].contains("Total US$ 0,00 em 0 linhas"));
    EXPECT_FALSE(empty[0].join("|").contains("Nota"));
    EXPECT_TRUE(texts(orders(2, "0000000031"))[0].contains("Nota 0000000031"));
    EXPECT_EQ(texts(orders(1))[0].back(), "Página 1 de 1");
}

TEST(ReportLayout, TextTallerThanAPageEndsTheLayout) {
    rep::Table t = lines(3);
    // Replaces the SEQ of the second row with a text far longer than a page can hold and leaves
    // its VR alone, so the total stays 1 + 2 + 3 = 6.
    t.rows[1][0] = rep::Value::ofText(std::string(200000, 'x') + " fim");
    const rep::Document doc =
        rep::layoutRows(rep::parseReport(kOrders, "T01.json"), {{"P_NR", "7"}}, {{"cab", header({})}, {"linhas", t}});
    // The oversized row must not be carried from page to page without end. Finding the total on
    // the last page shows that the row and the band after it were still laid out.
    EXPECT_LE(doc.pages.size(), 3u);
    EXPECT_TRUE(texts(doc).back().contains("Total US$ 6,00 em 3 linhas"));
}

// Stands in for a database: keeps each SQL text with its parameters, and answers by whether the
// text contains "CAB". With withHeader off that query gives a table with a column but no rows.
class RecordingData : public rep::DataSource {
public:
    std::vector<std::pair<std::string, rep::ParamValues>> calls;
    bool withHeader = true;
    rep::Table run(const std::string& sql, const rep::ParamValues& params) override {
        calls.emplace_back(sql, params);
        if (sql.find("CAB") != std::string::npos) return withHeader ? header({}) : rep::Table{{"NR"}, {}};
        return lines(2);
    }
};

// Runs the queries through runReport, unlike the layout tests, and checks what reached the data
// source.
TEST(ReportEngine, QueriesGetTheParametersAndARequiredRowThatIsMissingStopsTheReport) {
    const rep::ReportDefinition def = rep::parseReport(kOrders, "T01.json");
    RecordingData data;
    const rep::Document doc = rep::runReport(def, {{"P_NR", "0000000007"}}, data);
    ASSERT_EQ(data.calls.size(), 2u);
    // calls[1] is linhas, since the queries run in the order of the file. SQL given as a list is
    // joined with a line break after each line, the last one included; without the breaks "LIN"
    // and "WHERE" would run together.
    EXPECT_EQ(data.calls[1].first, "SELECT * FROM LIN\nWHERE NR = :P_NR\n");
    EXPECT_EQ(data.calls[1].second, (rep::ParamValues{{"P_NR", "0000000007"}}));
    // RecordingData answers with two lines, so the total is 1 + 2 = 3.
    EXPECT_TRUE(texts(doc)[0].contains("Total US$ 3,00 em 2 linhas"));

    // From here the cab query finds no row, and its emptyError stops the report. The message is
    // itself a template, filled with the parameter of this run.
    data.withHeader = false;
    try {
        rep::runReport(def, {{"P_NR", "0000000008"}}, data);
        ADD_FAILURE() << "printed a missing order";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "Pedido 0000000008 não gravado.");
    }
}

TEST(ReportEngine, AFieldOrFormatTheRowsDoNotHaveIsAnErrorBeforeAnythingIsDrawn) {
    std::string json = kOrders;
    // 10 is the length of the piece replaced. The sum in the total band is written differently, so
    // the table's column is the text that changes.
    json.replace(json.find("{VR|moeda}"), 10, "{VALOR|moeda}");
    // Parsing accepts the unknown field, because the columns of a query are known only when its
    // rows arrive; the error comes from layoutRows.
    const rep::ReportDefinition noField = rep::parseReport(QByteArray::fromStdString(json), "T01.json");
    try {
        rep::layoutRows(noField, {}, {{"cab", header({})}, {"linhas", lines(1)}});
        ADD_FAILURE() << "laid out a missing field";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "A consulta \"linhas\" do relatório não tem o campo VALOR.");
    }
    // Starts again from the sample so that the unknown format is the only change; 13 is the length
    // of the piece replaced.
    json = kOrders;
    json.replace(json.find("{cab.DT|date}"), 13, "{cab.DT|hora}");
    // Parsing is inside the assertion too, so the test does not fix at which of the two steps the
    // format is refused.
    EXPECT_THROW(rep::layoutRows(rep::parseReport(QByteArray::fromStdString(json), "T01.json"), {},
                                 {{"cab", header({})}, {"linhas", lines(1)}}),
                 platform::Error);
}

// Checks the file written and not the layout in memory: a page lost, doubled or left blank by the
// PDF writer shows up in the counts.
TEST(ReportRender, PdfReadsBackPageByPage) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("pedido.pdf").toStdString();
    const rep::Document doc = orders(300, "0000000031");
    rep::writePdf(doc, path);
    const std::string text = reporttest::pdfText(path);
    EXPECT_EQ(reporttest::pdfPages(text), static_cast<int>(doc.pages.size()));
    const int n = static_cast<int>(doc.pages.size());
    // Each number must occur once with the full page count after it, so a repeated or skipped page
    // is noticed.
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(reporttest::occurrences(text, "Página " + std::to_string(i) + " de " + std::to_string(n)), 1);
    // The column title stands once on each page, so its count equals the number of pages; the same
    // holds for the header line below.
    EXPECT_EQ(reporttest::occurrences(text, "Seq"), n);
    EXPECT_EQ(reporttest::occurrences(text, "Pedido 0000000007 de 09/03/2026"), n);
    EXPECT_NE(text.find("US$ 300,00"), std::string::npos);
    EXPECT_NE(text.find("Total US$ 45.150,00 em 300 linhas"), std::string::npos);
    EXPECT_NE(text.find("Nota 0000000031"), std::string::npos);

    try {
        // The parent folders do not exist and writePdf is expected to report that, not to create
        // them.
        rep::writePdf(doc, dir.filePath("nao/existe/pedido.pdf").toStdString());
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível gravar"), std::string::npos);
    }
}

// --- Reports read from XML documents, fitted texts, barcodes and formats ----------------

const char* kShipment = R"json({
  "report": "X01",
  "namespaces": {"s": "urn:remessa"},
  "queries": [
    {"name": "cab", "document": "DOC", "rows": "/s:remessa", "fields": {"NR": "@nr", "URGENTE": "s:urgente = 'sim'", "PESO": "sum(s:caixa/@kg)"}},
    {"name": "caixas", "document": "DOC", "rows": "/s:remessa/s:caixa", "fields": {"COD": "@cod", "KG": "@kg"}},
    {"name": "aviso", "document": "AVISO", "optional": true, "rows": "/s:aviso", "fields": {"TEXTO": "."}}
  ],
  "formats": {"kg": "##0.0", "tipo": {"A": "Frágil", "B": "Comum"}},
  "body": [
    {"band": [[{"text": "Remessa {cab.NR} pesa {cab.PESO|kg} kg"}]]},
    {"when": "{cab.URGENTE}", "band": [[{"text": "URGENTE"}]]},
    {"when": "{aviso.TEXTO}", "band": [[{"text": "Aviso: {aviso.TEXTO}"}]]},
    {"table": "caixas", "columns": [{"title": "Caixa", "text": "{COD|tipo}"}, {"title": "Kg", "text": "{KG|kg}"}]}
  ]
})json";

// Three boxes weighing 2.5 + 4 + 0.5 = 7, the sum the cab query computes in XPath. Code C is left
// out of the "tipo" format on purpose of the test that shows unknown values.
std::string shipment(const std::string& urgent) {
    return "<remessa xmlns=\"urn:remessa\" nr=\"17\"><urgente>" + urgent +
           "</urgente><caixa cod=\"A\" kg=\"2.5\"/><caixa cod=\"B\" kg=\"4\"/><caixa cod=\"C\" kg=\"0.5\"/></remessa>";
}

// An empty notice leaves AVISO unset, which exercises the optional query. Only the first page is
// returned, enough for a document this small.
QStringList xmlReport(const std::string& xml, const std::string& notice = {}) {
    rep::DocumentData data;
    data.setDocument("DOC", xml);
    if (!notice.empty()) data.setDocument("AVISO", notice);
    const rep::Document doc = rep::runReport(rep::parseReport(kShipment, "X01.json"), {}, data);
    return rep::pageTexts(doc.pages.at(0));
}

TEST(ReportXml, RowsAndFieldsComeFromTheDocumentByXPath) {
    const QStringList urgent = xmlReport(shipment("sim"), "<aviso xmlns=\"urn:remessa\">Empilhar com cuidado</aviso>");
    // The first three texts are the bands in file order. The namespace prefix s belongs to the
    // report alone; the document uses a default namespace with the same URI, and that is what the
    // match rests on.
    EXPECT_EQ(urgent.mid(0, 3), (QStringList{"Remessa 17 pesa 7,0 kg", "URGENTE", "Aviso: Empilhar com cuidado"}));
    // Each node of the rows' XPath is a row, each field read from it; a table of texts
    // names a value, and a value it does not have shows as it is.
    EXPECT_EQ(urgent.mid(3), (QStringList{"Caixa", "Kg", "Frágil", "2,5", "Comum", "4,0", "C", "0,5"}));
    // A false boolean is an empty text (its band is left out); an optional document that
    // was not given reads no rows.
    EXPECT_EQ(xmlReport(shipment("não")).mid(0, 2), (QStringList{"Remessa 17 pesa 7,0 kg", "Caixa"}));
}

// Goes through the ways a document query can fail: no document, text that is not XML, SQL asked of
// a source that holds documents, an invalid XPath and a prefix without a namespace.
TEST(ReportXml, AMissingOrMalformedDocumentOrXPathIsAPortugueseError) {
    const rep::ReportDefinition def = rep::parseReport(kShipment, "X01.json");
    struct Case {
        const char* what;
        std::string xml;  // empty: not given
        const char* fault;
    } cases[] = {
        {"not given", "", "pede o documento DOC, que não foi dado"},
        {"not XML", "<remessa><caixa></remessa>", "não é um XML bem formado"},
    };
    for (const Case& c : cases) {
        rep::DocumentData data;
        // Leaving the document unset differs from setting an empty one, and DOC is not optional in
        // this report.
        if (!c.xml.empty()) data.setDocument("DOC", c.xml);
        try {
            rep::runReport(def, {}, data);
            ADD_FAILURE() << c.what;
        } catch (const platform::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.what << ": " << e.what();
        }
    }
    rep::DocumentData noSql;
    EXPECT_THROW(noSql.run("SELECT 1", {}), platform::Error);
    std::string json = kShipment;
    // The first match is the rows path of caixas, as the path of cab ends before the second step.
    // An invalid XPath is refused while parsing, before a document is given.
    json.replace(json.find("/s:remessa/s:caixa"), 18, "/s:remessa/[caixa");
    EXPECT_THROW(rep::parseReport(QByteArray::fromStdString(json), "X01.json"), platform::Error);
    json = kShipment;
    // Renames the declared prefix while the paths still use s. The document given below is
    // well-formed, so the missing prefix is the only thing left to fail.
    json.replace(json.find("\"s\": \"urn:remessa\""), 18, "\"t\": \"urn:remessa\"");  // prefix s undeclared
    rep::DocumentData data;
    data.setDocument("DOC", shipment("sim"));
    EXPECT_THROW(rep::runReport(rep::parseReport(QByteArray::fromStdString(json), "X01.json"), {}, data),
                 platform::Error);
}

// One framed field about 100 points wide and 26 high, its text 10 points down to 6.
const rep::TextItem& fitted(rep::Document& doc, const std::string& text) {
    // The parameter carries the text, so the JSON stays the same for each case and needs no
    // escaping of it.
    const std::string json = R"({"report": "F", "parameters": ["P_T"], "body": [{"band": [{"height": 26, "cells": [
        {"text": "{param.P_T}", "caption": "NOME", "width": 20, "size": 10, "minSize": 6, "frame": "tblr"}]}]}]})";
    const rep::ReportDefinition def = rep::parseReport(QByteArray::fromStdString(json), "F.json");
    doc = rep::layoutRows(def, {{"P_T", text}}, {});
    const auto& texts = doc.pages.at(0).texts;
    EXPECT_EQ(texts.size(), 2u);  // the caption and the value
    // The caption comes first, so the value is last. The reference points into the caller's doc,
    // which must outlive it and not be laid out again while it is in use.
    return texts.back();
}

// The order of the remedies is fixed: first a smaller size on one line, then wrapping at the
// minimum size, and a cut only when even that does not fit.
TEST(ReportFit, ATextShrinksToItsMinimumThenWrapsAndIsCutOnlyWithAMark) {
    struct Case {
        std::string text;
        bool atFullSize, atMinimum, cut;
    } cases[] = {
        {"Ana", true, false, false},
        {"Wolfgang Westphalen", false, false, false},  // smaller, on one line
        {"Wolfgang Maximilian Westphalen Importadora", false, true, false},  // at 6 points, two lines
        {[] {
             // 40 words of 8 characters and the ending make 323 characters, more than the field
             // holds at 6 points.
             std::string many;
             for (int i = 0; i < 40; ++i) many += "palavra ";
             return many + "fim";
         }(),
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rep::Document doc;
        const rep::TextItem& t = fitted(doc, c.text);
        // Sizes are in tenths of a point: 100 is the size asked for and 60 the minimum. A case
        // with both flags false must land strictly between them.
        EXPECT_EQ(t.fontUnits == 100, c.atFullSize);
        EXPECT_EQ(t.fontUnits == 60, c.atMinimum);
        EXPECT_GE(t.fontUnits, 60);
        EXPECT_EQ(t.text.endsWith(QStringLiteral("…")), c.cut);
        // Text that was not cut must come back whole, so shrinking or wrapping may not change a
        // character.
        EXPECT_EQ(t.text == QString::fromStdString(c.text), !c.cut);
        const QFontMetricsF fm(rep::reportFont(doc.fontFamily, t.fontUnits, false, false));
        // Measures with the item's own width and flags but almost unlimited height, so the result
        // is the space the wrapped text really needs; 0.01 allows for rounding.
        const QRectF needed = fm.boundingRect(QRectF(0, 0, t.rect.width(), 1e9), t.flags, t.text);
        EXPECT_LE(needed.width(), t.rect.width() + 0.01);
        EXPECT_LE(needed.height(), t.rect.height() + 0.01) << "drawn beyond its frame";
    }
}

TEST(ReportBarcode, TheKeyIsCode128SetCInsideItsQuietZones) {
    const QRectF box(100, 50, 2770, 300);
    const std::string key = "35270147352186000101550010000000011123456786";
    const std::vector<QRectF> bars = rep::code128cBars(key, box);
    // Start C, 22 digit pairs and the check symbol, three bars each, and the stop's four:
    // set B would need a symbol per digit.
    EXPECT_EQ(bars.size(), 24u * 3 + 4);
    // A symbol is 11 modules wide and the stop 13, with 10 quiet modules on each side: 264 + 13 +
    // 20 = 297. In a box of 2770 a module is about 9.33, so the first bar may not start before
    // about 193.3.
    const double module = box.width() / (24 * 11 + 13 + 20);
    for (const QRectF& b : bars) {
        EXPECT_GE(b.left(), box.left() + 10 * module - 0.01);
        EXPECT_LE(b.right(), box.right() - 10 * module + 0.01);
        EXPECT_EQ(b.top(), box.top());
        EXPECT_EQ(b.height(), box.height());
    }
    // Set C encodes digits in pairs, so an odd count, a letter and an empty key must each be
    // refused rather than padded or skipped.
    for (const std::string bad : {"123", "12a4", ""}) EXPECT_THROW(rep::code128cBars(bad, box), platform::Error) << bad;
}

// One template shows the same value through three formats, with brackets marking where each result
// starts and ends. The mask arguments are quoted because they contain punctuation.
TEST(ReportFormats, GroupsMasksAndQuotedArguments) {
    const std::string json = R"({"report": "G", "parameters": ["P_V"], "body": [{"band": [[
        {"text": "[{param.P_V|groups:4}] [{param.P_V|mask:'99.999.999/9999-99'}] [{param.P_V|mask:'999.999.999-99'}]"}]]}]})";
    const rep::ReportDefinition def = rep::parseReport(QByteArray::fromStdString(json), "G.json");
    // Grouping runs from the left, so 11 digits end in a group of three. A mask applies when the
    // value fills its places: 14 digits fit the first and 11 the second; any other value is shown
    // unchanged, and an empty one stays empty.
    struct Case {
        std::string value, shown;
    } cases[] = {
        {"47352186000101", "[4735 2186 0001 01] [47.352.186/0001-01] [47352186000101]"},
        {"52998224725", "[5299 8224 725] [52998224725] [529.982.247-25]"},
        {"X1-2345", "[X1-2 345] [X1-2345] [X1-2345]"},
        {"", "[] [] []"},
    };
    // The band has one cell, so the first text of the first page is the whole result.
    for (const Case& c : cases)
        EXPECT_EQ(rep::pageTexts(rep::layoutRows(def, {{"P_V", c.value}}, {}).pages.at(0)).at(0).toStdString(), c.shown);
}

}  // namespace
