// The report engine on rows given in the test: files, templates, page breaks, PDF output.
#include "platform/data/errors.h"
#include "platform/report/report_engine.h"
#include "platform/report/report_file.h"
#include "platform/report/report_render.h"
#include "tests/report/pdf_text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace rep = platform::report;

// The report most tests share. `cab` must give a row, or its emptyError stops the report; `linhas`
// may be empty and then shows its own text. The moeda format takes its currency sign from the
// `cab` row, and the last band appears only when NOTA has a value. One test replaces {VR|moeda}
// and {cab.DT|date} by their exact spelling, so keep both as they are.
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

// An empty `nota` becomes a Value without content, which leaves out the optional band. The date is
// given as 2026-03-09 and printed as 09/03/2026.
rep::Table header(const std::string& nota) {
    return {{"NR", "DT", "SG", "NOTA"},
            {{rep::Value::ofText("0000000007"), rep::Value::ofText("2026-03-09"), rep::Value::ofText("US$"),
              nota.empty() ? rep::Value{} : rep::Value::ofText(nota)}}};
}

// Row i has the value i, so the total of n rows is n(n+1)/2: 3 for two rows, 6 for three, 45150
// for 300.
rep::Table lines(int count) {
    rep::Table t{{"SEQ", "VR"}, {}};
    for (int i = 1; i <= count; ++i) t.rows.push_back({rep::Value::ofText(std::to_string(i)), rep::Value::ofNumber(i)});
    return t;
}

// Hands the rows straight to the layout under their query names, so no query is run.
rep::Document orders(int count, const std::string& nota = {}) {
    return rep::layoutRows(rep::parseReport(kOrders, "T01.json"), {{"P_NR", "0000000007"}},
                           {{"cab", header(nota)}, {"linhas", lines(count)}});
}

// One list per page, in the order the tests rely on: page header, column titles, cells row by row,
// footer last.
std::vector<QStringList> texts(const rep::Document& doc) {
    std::vector<QStringList> out;
    for (const rep::Page& p : doc.pages) out.push_back(rep::pageTexts(p));
    return out;
}

TEST(ReportFile, MalformedFilesAreRefusedNamingTheFault) {
    // `fault` is a fragment of the expected message, so the rest of the wording may change. The
    // case with two widths asks for 70 + 40 = 110 percent.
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
    };
    for (const Case& c : cases) {
        try {
            rep::parseReport(c.json, "X.json");
            // Goes on to the next case, so one run shows every file that was wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const platform::Error& e) {
            const std::string msg = e.what();
            // Whatever the fault, the message must also name the file that was being read.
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
    // The path exists but is no file, so a check for existence alone would not catch it.
    EXPECT_THROW(rep::loadReportFile(dir.path().toStdString()), platform::Error);  // a folder
}

TEST(ReportLayout, LongTableBreaksOverPagesWithTitlesRepeatedAndPagesNumbered) {
    const rep::Document doc = orders(300);
    const auto pages = texts(doc);
    // At least four pages, so some of them have a break both before and after their rows.
    ASSERT_GT(pages.size(), 3u);
    // arg() replaces every %1, so both places get the page count.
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
        // From index 3 on, the cells come in pairs of Seq and Valor: t[3] is "1" and t[4] is "US$
        // 1,00" on the first page. The prefix test drops the pair formed by the total line and the
        // footer on the last page.
        for (int k = 3; k + 1 < t.size(); k += 2)
            if (t[k + 1].startsWith("US$ ")) seen.push_back(t[k].toInt());
    }
    std::vector<int> expected(300);
    for (int i = 0; i < 300; ++i) expected[i] = i + 1;
    EXPECT_EQ(seen, expected);  // every row once, in order, none lost at a break
    // 300 × 301 / 2 = 45150.
    EXPECT_TRUE(pages.back().contains("Total US$ 45.150,00 em 300 linhas"));
    EXPECT_EQ(pages.back().back(), last);
    EXPECT_TRUE(pages.front().contains("US$ 1,00"));
}

TEST(ReportLayout, EmptyTablesAndOptionalBands) {
    // Without rows the column titles are still drawn, the table's own text stands in for the rows,
    // and sum and count give 0.
    const auto empty = texts(orders(0));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].contains("Pedido sem linhas."));
    EXPECT_TRUE(empty[0].contains("Seq"));
    EXPECT_TRUE(empty[0].contains("Total US$ 0,00 em 0 linhas"));
    // contains() on a list compares whole entries; joining them first finds the word inside any
    // text.
    EXPECT_FALSE(empty[0].join("|").contains("Nota"));
    EXPECT_TRUE(texts(orders(2, "0000000031"))[0].contains("Nota 0000000031"));
    EXPECT_EQ(texts(orders(1))[0].back(), "Página 1 de 1");
}

TEST(ReportLayout, TextTallerThanAPageEndsTheLayout) {
    rep::Table t = lines(3);
    // Only the Seq text of row 2 is replaced, by one unbroken word far too long for a page; its
    // value stays 2. The layout must not keep opening pages in search of room, and must still
    // reach the total, 1 + 2 + 3 = 6.
    t.rows[1][0] = rep::Value::ofText(std::string(200000, 'x') + " fim");
    const rep::Document doc = rep::layoutRows(rep::parseReport(kOrders, "T01.json"), {{"P_NR", "7"}},
                                              {{"cab", header({})}, {"linhas", t}});
    EXPECT_LE(doc.pages.size(), 3u);
    EXPECT_TRUE(texts(doc).back().contains("Total US$ 6,00 em 3 linhas"));
}

// Takes the place of the database: it records each call before answering and tells the header
// query by the table name CAB in its SQL. Any other query gets two lines.
class RecordingData : public rep::DataSource {
public:
    std::vector<std::pair<std::string, rep::ParamValues>> calls;
    bool withHeader = true;
    rep::Table run(const std::string& sql, const rep::ParamValues& params) override {
        calls.emplace_back(sql, params);
        // A query that finds nothing still has its columns, only no rows; that is the case
        // emptyError is for.
        if (sql.find("CAB") != std::string::npos) return withHeader ? header({}) : rep::Table{{"NR"}, {}};
        return lines(2);
    }
};

TEST(ReportEngine, QueriesGetTheParametersAndARequiredRowThatIsMissingStopsTheReport) {
    const rep::ReportDefinition def = rep::parseReport(kOrders, "T01.json");
    RecordingData data;
    const rep::Document doc = rep::runReport(def, {{"P_NR", "0000000007"}}, data);
    // One call per query, in the order of the file, so calls[1] is `linhas`.
    ASSERT_EQ(data.calls.size(), 2u);
    // SQL given as a list is joined with a line break after every piece, the last one included.
    // The parameter stays a placeholder in the text and its value travels separately.
    EXPECT_EQ(data.calls[1].first, "SELECT * FROM LIN\nWHERE NR = :P_NR\n");
    EXPECT_EQ(data.calls[1].second, (rep::ParamValues{{"P_NR", "0000000007"}}));
    EXPECT_TRUE(texts(doc)[0].contains("Total US$ 3,00 em 2 linhas"));

    data.withHeader = false;
    try {
        rep::runReport(def, {{"P_NR", "0000000008"}}, data);
        ADD_FAILURE() << "printed a missing order";
    } catch (const platform::Error& e) {
        // The message is the emptyError text alone, with {param.P_NR} filled in from this run's
        // parameters.
        EXPECT_STREQ(e.what(), "Pedido 0000000008 não gravado.");
    }
}

TEST(ReportEngine, AFieldOrFormatTheRowsDoNotHaveIsAnErrorBeforeAnythingIsDrawn) {
    std::string json = kOrders;
    // 10 is the length of the text being replaced, as 13 is further down. If kOrders no longer
    // held it, find would return npos and replace would throw.
    json.replace(json.find("{VR|moeda}"), 10, "{VALOR|moeda}");
    // Parsing stands outside the try because it must succeed: which fields a query has is known
    // only once its rows are there, so layoutRows is the one to refuse.
    const rep::ReportDefinition noField = rep::parseReport(QByteArray::fromStdString(json), "T01.json");
    try {
        rep::layoutRows(noField, {}, {{"cab", header({})}, {"linhas", lines(1)}});
        ADD_FAILURE() << "laid out a missing field";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "A consulta \"linhas\" do relatório não tem o campo VALOR.");
    }
    // Starts again from the intact report, so the unknown format is the only fault in it.
    json = kOrders;
    json.replace(json.find("{cab.DT|date}"), 13, "{cab.DT|hora}");
    // Parsing is inside the check here, so either step may refuse the format.
    EXPECT_THROW(rep::layoutRows(rep::parseReport(QByteArray::fromStdString(json), "T01.json"), {},
                                 {{"cab", header({})}, {"linhas", lines(1)}}),
                 platform::Error);
}

TEST(ReportRender, PdfReadsBackPageByPage) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("pedido.pdf").toStdString();
    const rep::Document doc = orders(300, "0000000031");
    rep::writePdf(doc, path);
    const std::string text = reporttest::pdfText(path);
    EXPECT_EQ(reporttest::pdfPages(text), static_cast<int>(doc.pages.size()));
    const int n = static_cast<int>(doc.pages.size());
    // The text " de " after the number keeps page 1 from also matching page 11, so each footer
    // must occur exactly once.
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(reporttest::occurrences(text, "Página " + std::to_string(i) + " de " + std::to_string(n)), 1);
    // The column title stands once on every page, which shows that the repeated titles reach the
    // PDF too.
    EXPECT_EQ(reporttest::occurrences(text, "Seq"), n);
    EXPECT_EQ(reporttest::occurrences(text, "Pedido 0000000007 de 09/03/2026"), n);
    EXPECT_NE(text.find("US$ 300,00"), std::string::npos);
    EXPECT_NE(text.find("Total US$ 45.150,00 em 300 linhas"), std::string::npos);
    EXPECT_NE(text.find("Nota 0000000031"), std::string::npos);

    try {
        // The folders do not exist, so the write must fail with an error and not create them.
        rep::writePdf(doc, dir.filePath("nao/existe/pedido.pdf").toStdString());
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível gravar"), std::string::npos);
    }
}

}  // namespace
