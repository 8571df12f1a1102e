// A shown list saved as CSV and as .xlsx, read back: the CSV byte for byte, the workbook
// through a reader of its own (Python's zipfile and XML parsing), the number formats, and
// the failures (bad name, missing folder, a full disk, a cancel) leaving no file behind.
#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "platform/export/csv_writer.h"
#include "platform/export/list_file.h"
#include "platform/export/xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace platform;

namespace {

// Columns of the sample list, in the order PacketBuilder fills them: List addresses them by
// position (0 for CODIGO up to 5 for INSC), so moving an entry here means moving the matching call
// in its add lambda. INSC is 14 wide because it holds the bare digits; the punctuation is added
// only when the text is shown.
FieldDefs fields() {
    FieldDefs f(6);
    f[0] = {"CODIGO", FieldType::Text, 4, "Código", false, false, ""};
    f[1] = {"NOME", FieldType::Text, 40, "Nome", false, false, ""};
    f[2] = {"VALOR", FieldType::Float, 0, "Valor", false, false, ""};
    f[3] = {"QTD", FieldType::Integer, 0, "Qtd", false, false, ""};
    f[4] = {"DATA", FieldType::Date, 0, "Emissão", false, false, ""};
    f[5] = {"INSC", FieldType::Text, 14, "Inscrição", false, false, ""};
    return f;
}

// A null pointer or an empty optional leaves the field unset, so it reads as null. That differs
// from "" and from 0, which are stored values: a quantity of 0 is written to the file, a missing
// one gives an empty cell.
struct Row {
    const char* codigo;
    const char* nome;
    std::optional<double> valor;
    std::optional<std::int64_t> qtd;
    std::optional<Date> data;
    const char* insc;
};

// A list of four rows sorted by name (nulls first), with a masked column.
struct List {
    ClientDataSet ds{"cdsLista"};
    std::vector<ShownColumn> columns{{"CODIGO", "Código", 50}, {"NOME", "Nome", 280},   {"VALOR", "Valor", 100},
                                     {"QTD", "Qtd", -1},       {"DATA", "Emissão", 95}, {"INSC", "Inscrição", 140}};
    // The four fixed rows come first and extraRows generated ones follow, so List(20000) holds
    // 20004 rows, the total the cancel test expects.
    explicit List(int extraRows = 0) {
        // Each row carries its own hard cases: a separator inside a name, quotes with a line break
        // beside a negative amount, a text shaped like a formula with a date before 1900, and a
        // null name with a leap day.
        const Row rows[] = {
            {"0012", "Álvaro; Silva", 1234.5, 3, makeDate(2024, 5, 1), "12345678000190"},
            {"0003", "Ana \"Bia\"\nLinha 2", -0.5, {}, {}, nullptr},
            {"0007", "=1+2", {}, 0, makeDate(1899, 12, 1), ""},
            {"0100", nullptr, 1e6, 42, makeDate(2000, 2, 29), "98765432000110"},
        };
        PacketBuilder b(fields());
        auto add = [&](const Row& r) {
            b.addRow();
            if (r.codigo) b.setText(0, r.codigo);
            if (r.nome) b.setText(1, r.nome);
            if (r.valor) b.setFloat(2, *r.valor);
            if (r.qtd) b.setInteger(3, *r.qtd);
            if (r.data) b.setDate(4, *r.data);
            if (r.insc) b.setText(5, r.insc);
        };
        for (const Row& r : rows) add(r);
        // Row only points at its texts, so this vector owns the generated names. It is filled
        // completely before the loop that takes c_str(), so no growth can move a string while it
        // is being pointed at.
        std::vector<std::string> names;
        names.reserve(std::size_t(extraRows));
        // The multiplication scatters the names so that sorting has real work to do: i = 1 gives
        // 7919 and i = 13 gives 102947 % 100003 = 2944. The product fits an int up to i = 271181,
        // far beyond the 20000 used here.
        for (int i = 0; i < extraRows; ++i)
            names.push_back("Zé da Silva Exportação " + std::to_string(i * 7919 % 100003));
        // The day runs from 1 to 28 and wraps (i = 27 gives 28, i = 28 gives 1), so the January
        // date is valid for every i.
        for (int i = 0; i < extraRows; ++i)
            add({"0001", names[std::size_t(i)].c_str(), i * 1.25, i * 31, makeDate(2024, 1, 1 + i % 28), nullptr});
        ds.setFieldDefs(fields());
        // encode() is called on the moved builder, so b is spent after this line and rows can no
        // longer be added.
        ds.SetData(std::move(b).encode());
        ds.FieldByName("VALOR").DisplayFormat = "US$ ###,###,##0.00";
        // Turns 12345678000190 into 12.345.678/0001-90 by cutting after positions 2, 5, 8 and 12.
        // Values of another length, null and empty ones included, pass unchanged; without that
        // check substr would throw on a short text.
        ds.FieldByName("INSC").OnGetText = [](const Field& f, bool) {
            std::string v = f.AsString();
            if (v.size() != 14) return v;
            return v.substr(0, 2) + "." + v.substr(2, 3) + "." + v.substr(5, 3) + "/" + v.substr(8, 4) + "-" +
                   v.substr(12);
        };
        // Both exports follow this order, which is not the order of insertion: 0100 (null name),
        // 0007 (=), 0012 (Álvaro), 0003 (Ana). Álvaro precedes Ana because the accent is not
        // compared as a raw byte, which would put Á after every plain letter.
        ds.setIndex("NOME");
    }
    ShownTable table() { return ShownTable(ds, columns); }
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// compare against content that is not empty.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A failed ASSERT leaves only this helper: the calling test is marked as failed but goes on
// running. The file is closed, and its bytes flushed, when f goes out of scope.
void writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
}

// Runs the reader script and parses the JSON it prints: the sheet name, the frozen rows, and cells
// keyed by reference such as "B2". A failed run is recorded without stopping the test and gives an
// empty object, so the checks on cell contents fail after it.
QJsonObject readWorkbook(const QString& path) {
    QProcess python;
    python.start("python3", {READ_XLSX_SCRIPT, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The folder holds exactly these names: nothing half-written, no temporary left.
QStringList entries(const QTemporaryDir& dir) {
    // Hidden is needed because a temporary file may have a name starting with a dot, which a plain
    // listing leaves out.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(ListCsv, TitlesThenRowsAsShownWithBrazilianSeparatorsAndQuoting) {
    List list;
    QTemporaryDir dir;
    const QString path = dir.filePath("lista.csv");
    ASSERT_TRUE(saveList(list.table(), path.toStdString(), "Lista"));
    // Rows end in CRLF, while the line break inside a quoted name stays a bare LF. All-digit codes
    // with leading zeros get a tab in front, and the masked inscription does not. The negative
    // amount starts with a minus yet gets no apostrophe, since it comes from a number column.
    const std::string expected =
        "\xEF\xBB\xBF"
        "Código;Nome;Valor;Qtd;Emissão;Inscrição\r\n"
        "\t0100;;US$ 1.000.000,00;42;29/02/2000;98.765.432/0001-10\r\n"  // null name first
        "\t0007;'=1+2;;0;01/12/1899;\r\n"  // no formula runs
        "\t0012;\"Álvaro; Silva\";US$ 1.234,50;3;01/05/2024;12.345.678/0001-90\r\n"
        "\t0003;\"Ana \"\"Bia\"\"\nLinha 2\";-US$ 0,50;;;\r\n";
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(entries(dir), QStringList{"lista.csv"});
}

TEST(ListCsv, FieldsQuotedOnlyWhenNeeded) {
    // textCell says whether the column holds text. Only then is a leading =, +, - or @ disarmed
    // with an apostrophe, or a zero-led code given its tab: "-5" becomes '-5 as text and stays -5
    // as a number. The prefix goes on before the quoting, so =a;b ends up with the apostrophe
    // inside the quotes.
    const struct {
        const char* text;
        bool textCell;
        const char* field;
    } cases[] = {
        {"simples", true, "simples"},
        {"a;b", true, "\"a;b\""},
        {"diz \"oi\"", true, "\"diz \"\"oi\"\"\""},
        {"a\r\nb", true, "\"a\r\nb\""},
        {"-5", true, "'-5"},
        {"-5", false, "-5"},
        {"+55 11", true, "'+55 11"},
        {"@soma", true, "'@soma"},
        {"=a;b", true, "\"'=a;b\""},
        {"", true, ""},
        {"0001", true, "\t0001"},
        {"0001", false, "0001"},
        {"12a", true, "12a"},
    };
    for (const auto& c : cases) EXPECT_EQ(csvField(c.text, c.textCell), c.field) << c.text;
}

// The CSV as a spreadsheet opens it: LibreOffice Calc converts it, with the options a
// Brazilian user picks (";", UTF-8, Portuguese) and the rest as it comes, to a workbook read
// back by the reader above. Codes keep their leading zeros as texts, and no text the list
// holds becomes a formula or its result.
TEST(ListCsv, OpenedByLibreOfficeCodesStayTextsAndNoFormulaRuns) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed: the CSV is not opened by a spreadsheet";

    // Each pair fills one row: a code, then a text that a spreadsheet could take for a formula.
    // The 20-digit code fills its field exactly and would lose digits if it were read as a number;
    // "12" has no leading zero and must still arrive as text.
    const char* const texts[][2] = {
        {"0001", "=1+1"},    {"0000000085", "+1+1"},        {"00012345678901234567", "-1+1"},
        {"12", "@SUM(1;1)"}, {"A-01", "=HYPERLINK(\"x\")"}, {"01.001.00001", "\t=1+1"},
    };
    FieldDefs f(2);
    f[0] = {"CODIGO", FieldType::Text, 20, "Código", false, false, ""};
    f[1] = {"TEXTO", FieldType::Text, 40, "Texto", false, false, ""};
    PacketBuilder b(f);
    for (const auto& row : texts) {
        b.addRow();
        b.setText(0, row[0]);
        b.setText(1, row[1]);
    }
    ClientDataSet ds("cdsLista");
    ds.setFieldDefs(f);
    ds.SetData(std::move(b).encode());

    QTemporaryDir dir;
    ASSERT_TRUE(saveList(ShownTable(ds, {{"CODIGO", "Código", 80}, {"TEXTO", "Texto", 200}}),
                         dir.filePath("lista.csv").toStdString(), "Lista"));
    QProcess calc;
    // The profile sits in the temporary folder, so the user's own settings and a running
    // LibreOffice play no part. In the filter options 59 and 34 are the character codes of the
    // semicolon and the double quote, 76 is UTF-8, 1 is the first line to read and 1046 is
    // Brazilian Portuguese; the empty entry leaves the column types to Calc.
    calc.start(soffice, {"-env:UserInstallation=file://" + dir.filePath("perfil"), "--headless", "--convert-to", "xlsx",
                         "--infilter=CSV:59,34,76,1,,1046", "--outdir", dir.path(), dir.filePath("lista.csv")});
    ASSERT_TRUE(calc.waitForFinished(180000)) << "LibreOffice did not finish";
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("lista.xlsx"))) << calc.readAllStandardError().toStdString();

    const QJsonObject cells = readWorkbook(dir.filePath("lista.xlsx"))["cells"].toObject();
    for (std::size_t r = 0; r < std::size(texts); ++r) {
        // Sheet rows count from 1 and the first holds the titles, so texts[0] is in A2 and B2. The
        // dataset has no index here, which keeps the rows in the order of the array.
        const QString line = QString::number(r + 2);
        const QJsonObject code = cells["A" + line].toObject(), text = cells["B" + line].toObject();
        SCOPED_TRACE(texts[r][0]);
        EXPECT_EQ(code["t"].toString().toStdString(), "s");
        // Trimmed because the CSV may carry a tab in front of a code to keep it a text.
        EXPECT_EQ(code["v"].toString().trimmed().toStdString(), texts[r][0]);
        EXPECT_FALSE(code["f"].toBool());
        EXPECT_EQ(text["t"].toString().toStdString(), "s") << "a text that reads as a formula stays a text";
        // Only the end is compared, since the apostrophe written before a formula-like text comes
        // back as part of the cell. The expected side is trimmed for the entry that itself starts
        // with a tab.
        EXPECT_TRUE(text["v"].toString().endsWith(QString::fromUtf8(texts[r][1]).trimmed()))
            << text["v"].toString().toStdString();
        EXPECT_FALSE(text["f"].toBool()) << "no formula";
    }
}

TEST(ListXlsx, ReadBackByAnotherReaderWithRealNumbersDatesAndTexts) {
    List list;
    QTemporaryDir dir;
    const QString path = dir.filePath("lista.xlsx");
    // A colon is not allowed in a sheet name, so the title loses it on the way into the workbook.
    ASSERT_TRUE(saveList(list.table(), path.toStdString(), "Invoices: lista"));
    const QJsonObject book = readWorkbook(path);
    EXPECT_EQ(book["sheet"].toString(), "Invoices lista");
    EXPECT_EQ(book["frozenRows"].toInt(), 1);
    const QJsonObject cells = book["cells"].toObject();
    // Made from the display format US$ ###,###,##0.00: the literal is quoted, the first comma
    // stays as the grouping mark and the second is dropped, which joins ### and ##0 into #####0.
    const QString money = "\"US$ \"###,#####0.00";
    // Rows 2 to 5 are 0100, 0007, 0012 and 0003, the index order. Amounts must arrive as plain
    // numbers with a format, not as the shown text. Dates are day counts: 01/01/2000 is 36526, so
    // 29/02/2000, 59 days later, is 36585.
    const struct {
        const char* ref;
        const char* type;  // "s" text, "n" number, "" empty cell
        QJsonValue value;
        QString format;
    } expected[] = {
        {"A1", "s", "Código", "General"},
        {"E1", "s", "Emissão", "General"},
        {"F1", "s", "Inscrição", "General"},
        {"A2", "s", "0100", "General"},
        {"B2", "", {}, {}},
        {"C2", "n", 1e6, money},
        {"D2", "n", 42, "General"},
        {"E2", "n", 36585, "dd/mm/yyyy"},
        {"F2", "s", "98.765.432/0001-10", "General"},
        {"B3", "s", "=1+2", "General"},
        {"C3", "", {}, {}},
        {"D3", "n", 0, "General"},
        {"E3", "s", "01/12/1899", "General"},  // before the spreadsheet's dates begin
        {"B4", "s", "Álvaro; Silva", "General"},
        {"C4", "n", 1234.5, money},
        {"E4", "n", 45413, "dd/mm/yyyy"},
        {"B5", "s", "Ana \"Bia\"\nLinha 2", "General"},
        {"C5", "n", -0.5, money},
        {"D5", "", {}, {}},
        {"E5", "", {}, {}},
        {"F5", "", {}, {}},
    };
    for (const auto& e : expected) {
        const QJsonObject cell = cells[e.ref].toObject();
        // A null must leave no cell at all, not a blank one, so the reference itself has to be
        // absent.
        if (!*e.type) {
            EXPECT_FALSE(cells.contains(e.ref)) << e.ref;
            continue;
        }
        EXPECT_EQ(cell["t"].toString(), e.type) << e.ref;
        // Compared as JSON values, so the kind counts too: a number stored as the text "42" would
        // not equal 42.
        EXPECT_EQ(cell["v"], e.value) << e.ref;
        EXPECT_EQ(cell["fmt"].toString(), e.format) << e.ref;
    }
    EXPECT_TRUE(cells["A1"].toObject()["bold"].toBool());
    EXPECT_FALSE(cells["A2"].toObject()["bold"].toBool());
    EXPECT_EQ(entries(dir), QStringList{"lista.xlsx"});
}

TEST(ListXlsx, DisplayFormatsBecomeSpreadsheetFormats) {
    // Literal text ends up in double quotes, whichever quotes it had, and neighbouring pieces
    // merge: 'R$' and the space after it become "R$ ", and the space before "kg" joins it as "
    // kg".
    const std::pair<const char*, const char*> cases[] = {
        {"US$ ###,###,##0.00", "\"US$ \"###,#####0.00"},
        {"#,##0", "#,##0"},
        {",0.00", "#,0.00"},  // grouping asked before the only placeholder
        {"0.00;(0.00)", "0.00;\"(\"0.00\")\""},  // sections kept
        {"'R$' 0.0%", "\"R$ \"0.0\"%\""},  // a literal percent does not scale
        {"0.00 \"kg\"", "0.00\" kg\""},
    };
    for (const auto& [display, sheet] : cases) EXPECT_EQ(spreadsheetNumberFormat(display), sheet) << display;
}

TEST(ListFile, RefusedNamesAndFoldersSayWhyAndWriteNothing) {
    List list;
    QTemporaryDir dir;
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {dir.filePath("lista.txt"), "deve terminar em .csv ou .xlsx"},
        {dir.filePath("lista"), "deve terminar em .csv ou .xlsx"},
        {dir.filePath("falta/lista.csv"), "não existe"},
        {dir.filePath("falta/lista.xlsx"), "não existe"},
    };
    // Each message must name the full path as well as the reason, so a refusal that gives only one
    // of them fails.
    for (const auto& c : cases) {
        try {
            saveList(list.table(), c.path.toStdString(), "Lista");
            ADD_FAILURE() << "accepted " << c.path.toStdString();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("Não foi possível exportar a lista para " + c.path.toStdString()),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(entries(dir).isEmpty());
}

// A file size limit stands in for a full disk: writes past it fail as on a full device.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is set, because its default action would end the test
    // program; once ignored, a write past the limit just returns an error. Only the soft limit is
    // lowered, so the destructor can raise it again without privileges. The limit covers the whole
    // process while the object lives.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(ListFile, AFullDiskOrACancelLeavesAnExistingFileAsItWasAndNoOther) {
    // Enough rows for the output to outgrow the 16 KB limit: the generated names alone take over
    // 500 KB in the CSV.
    List list(20000);
    for (const char* name : {"lista.csv", "lista.xlsx"}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeFile(path, "conteúdo anterior");
        {
            // The limit lasts until the end of this block, so the second save below can stop only
            // because of the cancel.
            FileSizeLimit full(16UL * 1024);
            try {
                saveList(list.table(), path.toStdString(), "Lista");
                ADD_FAILURE() << name << " written past the limit";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("Não foi possível exportar a lista para " + path.toStdString()),
                          std::string::npos)
                    << e.what();
            }
        }
        std::size_t reports = 0;
        // A cancel is no error: saveList returns false instead of throwing. The total counts data
        // rows alone, 4 + 20000, without the titles.
        EXPECT_FALSE(saveList(list.table(), path.toStdString(), "Lista", [&](std::size_t done, std::size_t total) {
            ++reports;
            EXPECT_EQ(total, 20004u);
            return done < 5000;
        })) << name;
        // The fifth report must be the first at 5000 rows or beyond. With even steps from the
        // start, that holds for a step of 1000 to 1249 rows; changing the step outside that range
        // changes this count.
        EXPECT_EQ(reports, 5u) << name << ": stops at the first report past the cancel";
        EXPECT_EQ(readFile(path), "conteúdo anterior") << name;
        EXPECT_EQ(entries(dir), QStringList{name});
    }
}

// Only what follows the last dot counts: a.b.Xlsx is a workbook, a file merely called csv has no
// format, and xls does not pass as a shorter xlsx.
TEST(ListFile, FormatByExtensionIgnoringCase) {
    EXPECT_EQ(listFileFormatOf("/tmp/a.CSV"), ListFileFormat::Csv);
    EXPECT_EQ(listFileFormatOf("/tmp/a.b.Xlsx"), ListFileFormat::Xlsx);
    EXPECT_EQ(listFileFormatOf("/tmp/csv"), std::nullopt);
    EXPECT_EQ(listFileFormatOf("/tmp/a.xls"), std::nullopt);
}

}  // namespace
