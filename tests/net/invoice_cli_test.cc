// invoice_cli in-process against the scripted server: packets out as JSON, deltas and
// packets in from JSON, exit codes.
#include "platform/data/client_dataset.h"
#include "platform/data/delta.h"
#include "platform/data/packet.h"
#include "tests/net/fake_invoice_server.h"
#include "tests/report/pdf_text.h"
#include "tests/server/closed_port.h"
#include "tests/server/nfe_sample.h"
#include "tools/cli_app.h"
#include "tools/json_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

platform::FieldDef field(const char* name, platform::FieldType type, int size = 0) {
    platform::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// The tests fill these columns by position, from 0 for NRSEQITINVOI to 4 for DTENTREGA, so a
// change of order here must be followed there.
platform::FieldDefs itemFields() {
    return {field("NRSEQITINVOI", platform::FieldType::Text, 4), field("DSPRODUTO", platform::FieldType::Text, 40),
            field("VRITEM", platform::FieldType::Float), field("QTITEM", platform::FieldType::Integer),
            field("DTENTREGA", platform::FieldType::Date)};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own server, an
// empty call log and the default answers.
class InvoiceCliTest : public ::testing::Test {
protected:
    struct Run {
        int code;
        std::string out, err;
        // Output that isn't a JSON object gives an empty object here, so a lookup in it yields a
        // default such as false or "" and the comparison fails, with no parse error shown.
        QJsonObject json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object(); }
    };

    Run run(std::vector<std::string> args) {
        // The server option goes in front of the command, which lets the tests list just the
        // command and its own arguments. The port is known once the fixture's server is running.
        args.insert(args.begin(), {"--server", "127.0.0.1:" + std::to_string(server.port())});
        std::ostringstream out, err;
        const int code = tools::runInvoiceCli(args, out, err);
        return {code, out.str(), err.str()};
    }

    std::string file(const std::string& name, const std::string& content) {
        const auto path = dir / name;
        // Binary mode keeps line ends and UTF-8 bytes as given. The temporary stream closes at the
        // end of this statement, so the content is on disk before the path is handed to the
        // program.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    void SetUp() override {
        // Process id and test name together keep the folders apart when tests run in parallel
        // processes.
        dir = std::filesystem::temp_directory_path() / ("invoice_cli_test." + std::to_string(::getpid()) + "." +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    nettest::FakeServer server;
    std::filesystem::path dir;
};

TEST_F(InvoiceCliTest, PacketIsPrintedAsFieldsAndRowObjects) {
    platform::PacketBuilder b(itemFields());
    b.addRow();
    // Quotes, accents and a line break in one value test the escaping on the way out: the text
    // must read back unchanged after the JSON is parsed.
    b.setText(0, "1");
    b.setText(1, "Café \"tipo\" exportação\nlinha 2");
    b.setFloat(2, 1234.5);
    b.setInteger(3, 9007199254740993);  // beyond a double's exact integers
    b.setDate(4, platform::makeDate(2026, 12, 18));
    b.addRow();  // all null
    server.service.payload = std::move(b).encode();

    const Run r = run({"GetItens", "0001", "0000000007"});
    ASSERT_EQ(r.code, tools::kExitOk) << r.err;
    // The keys are compared as text, so the leading zeros of "0001" and "0000000007" have to reach
    // the server.
    EXPECT_EQ(server.service.calls().back().request, R"(cd_filial: "0001" nr_invoice: "0000000007")");
    const QJsonObject o = r.json();
    EXPECT_TRUE(o["ok"].toBool());
    const QJsonObject packet = o["packet"].toObject();
    const QJsonArray fields = packet["fields"].toArray();
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[1].toObject()["name"].toString(), "DSPRODUTO");
    EXPECT_EQ(fields[1].toObject()["size"].toInt(), 40);
    EXPECT_EQ(fields[4].toObject()["type"].toString(), "Date");
    const QJsonArray rows = packet["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first["DSPRODUTO"].toString(), QString::fromUtf8("Café \"tipo\" exportação\nlinha 2"));
    EXPECT_EQ(first["VRITEM"].toDouble(), 1234.5);
    // Read with toInteger because a double can't hold this value: 9007199254740993 is 2^53 + 1 and
    // would come back as 9007199254740992.
    EXPECT_EQ(first["QTITEM"].toInteger(), 9007199254740993);
    EXPECT_EQ(first["DTENTREGA"].toString(), "2026-12-18");
    for (const char* name : {"NRSEQITINVOI", "DSPRODUTO", "VRITEM", "QTITEM", "DTENTREGA"})
        EXPECT_TRUE(rows[1].toObject()[name].isNull()) << name;
}

TEST_F(InvoiceCliTest, DeltaJsonBecomesTheDeltaTheServerReceives) {
    // The three rows cover the three change kinds and the looser spellings accepted: dates as
    // 18/12/2026 or 2026-01-31, a whole number for a Float field, and a field name in lower case.
    const std::string json = R"({
      "fields": [{"name": "NRSEQITINVOI", "type": "Text", "size": 4},
                 {"name": "VRITEM", "type": "Float"},
                 {"name": "DTENTREGA", "type": "Date"}],
      "rows": [
        {"kind": "insert", "after": {"NRSEQITINVOI": "3", "VRITEM": 10.25, "DTENTREGA": "18/12/2026"}},
        {"kind": "modify", "before": {"NRSEQITINVOI": "1", "VRITEM": 5, "DTENTREGA": "2026-01-31"},
                           "after": {"VRITEM": 6.5}},
        {"kind": "delete", "before": {"nrseqitinvoi": "2"}}
      ]})";
    const Run r = run({"SetItens", "--delta-json", file("delta.json", json)});
    ASSERT_EQ(r.code, tools::kExitOk) << r.err;
    EXPECT_TRUE(r.json()["ok"].toBool());
    EXPECT_TRUE(r.json()["packet"].isNull());  // no payload

    // Decoding the bytes the server stored checks the delta as transmitted, independent of what
    // the program printed.
    const platform::Delta d = platform::Delta::decode(server.service.lastDelta());
    ASSERT_EQ(d.fields.size(), 3u);
    EXPECT_EQ(d.fields[2].type, platform::FieldType::Date);
    ASSERT_EQ(d.rows.size(), 3u);
    using V = platform::Value;
    const platform::Date dec18 = platform::makeDate(2026, 12, 18), jan31 = platform::makeDate(2026, 1, 31);
    EXPECT_EQ(d.rows[0].kind, platform::ChangeKind::Insert);
    EXPECT_EQ(d.rows[0].after, (std::vector<V>{std::string("3"), 10.25, dec18}));
    // An insert has no earlier state, so its "before" is an empty list and not a row of nulls.
    EXPECT_TRUE(d.rows[0].before.empty());
    EXPECT_EQ(d.rows[1].kind, platform::ChangeKind::Modify);
    EXPECT_EQ(d.rows[1].before, (std::vector<V>{std::string("1"), 5.0, jan31}));
    // Fields a modify's "after" leaves out keep their "before" values.
    EXPECT_EQ(d.rows[1].after, (std::vector<V>{std::string("1"), 6.5, jan31}));
    EXPECT_EQ(d.rows[2].kind, platform::ChangeKind::Delete);
    // A delete needs just the key in its JSON. The two fields left out arrive as V(), so the row
    // still has one value for each of the three fields.
    EXPECT_EQ(d.rows[2].before, (std::vector<V>{std::string("2"), V(), V()}));
}

TEST_F(InvoiceCliTest, BadInputIsRefusedNamingThePlaceAndNothingIsSent) {
    // One field of each type used below, so that a wrong value can be tried against each
    // conversion. The Text width of 3 is what "ação", with four characters, exceeds.
    const std::string fields = R"("fields": [{"name": "NR", "type": "Text", "size": 3}, {"name": "VR", "type": "Float"},
                                             {"name": "QT", "type": "Integer"}, {"name": "DT", "type": "Date"}])";
    struct Case {
        const char* rows;
        const char* message;
    } cases[] = {
        {R"({"kind": "insert", "after": {"NR": 1}})", "Esperado texto em alteração 1 (after), campo NR"},
        {R"({"kind": "insert", "after": {"NR": "ação"}})", "Texto com mais de 3 caracteres"},
        {R"({"kind": "insert", "after": {"VR": "1,5"}})", "Esperado número em alteração 1 (after), campo VR"},
        {R"({"kind": "insert", "after": {"QT": 1.5}})", "Esperado número inteiro"},
        {R"({"kind": "insert", "after": {"DT": "2026-02-30"}})", "Data inválida \"2026-02-30\""},
        {R"({"kind": "insert", "after": {"XX": "1"}})", "Campo desconhecido \"XX\""},
        {R"({"kind": "upsert", "after": {}})", "deve ser insert, modify ou delete"},
        {R"({"kind": "insert"})", "Esperado um objeto em alteração 1 (after)"},
    };
    // Each fragment is put into an otherwise valid document, so the refusal can come from nothing
    // but that row. The messages count changes from 1, hence "alteração 1" for the single row.
    for (const Case& c : cases) {
        const std::string json = "{" + fields + R"(, "rows": [)" + c.rows + "]}";
        const Run r = run({"SetInvoice", "--delta-json", file("bad.json", json)});
        EXPECT_EQ(r.code, tools::kExitUsage) << c.rows;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.rows;
    }
    // The width counts characters: three characters in five bytes fit a width of 3.
    const Run fits =
        run({"SetInvoice", "--delta-json",
             file("fits.json", "{" + fields + R"(, "rows": [{"kind": "insert", "after": {"NR": "açã"}}]})")});
    EXPECT_EQ(fits.code, tools::kExitOk) << fits.err;
    // The delta that fitted was really sent; without this the count of zero below would find it.
    server.service.clear();

    const Run broken = run({"SetInvoice", "--delta-json", file("broken.json", "{\"fields\": [")});
    EXPECT_EQ(broken.code, tools::kExitUsage);
    EXPECT_THAT(broken.err, HasSubstr("JSON inválido"));
    EXPECT_EQ(server.service.count("SetInvoice"), 0);

    // Arguments missing altogether, one of two keys missing, an unknown command, a Set command
    // without its delta, and a date that doesn't exist (31 February). These must end with the
    // usage code and some message.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"GetMax"},
                                                 {"GetItens", "0001"},
                                                 {"Frobnicate"},
                                                 {"SetItens"},
                                                 {"GetInvoice", "S", "", "", "", "", "31/02/2026", "01/03/2026"}}) {
        const Run r = run(args);
        EXPECT_EQ(r.code, tools::kExitUsage) << args[0];
        EXPECT_FALSE(r.err.empty()) << args[0];
    }
}

// A refusal reaches the program in two ways: as ok=false in a result, and for GeraNF as a gRPC
// status. Both must give the same exit code and put the server's message in the JSON.
TEST_F(InvoiceCliTest, RefusalPrintsTheServersMessageAndExitsOne) {
    server.service.ok = false;
    server.service.message = "A Invoice 0001/0000000042 foi alterada por outro usuário.";
    const Run r = run({"GetMax", "0001"});
    EXPECT_EQ(r.code, tools::kExitRefused);
    EXPECT_FALSE(r.json()["ok"].toBool());
    EXPECT_EQ(r.json()["message"].toString().toStdString(), server.service.message);

    server.service.geraNfRefusal = "Invoice sem itens.";
    const std::string packetJson = R"({"fields": [{"name": "NR", "type": "Text", "size": 4}], "rows": [{"NR": "1"}]})";
    // One small packet serves as header, items and messages alike, since the fake server doesn't
    // look inside them.
    const std::string p = file("p.json", packetJson);
    const Run nf =
        run({"GeraNF", "--header-json", p, "--items-json", p, "--messages-json", p, "0001", "2026-12-18", "5,5"});
    EXPECT_EQ(nf.code, tools::kExitRefused);
    EXPECT_EQ(nf.json()["message"].toString(), QString::fromUtf8("Invoice sem itens."));
}

// Unlike a refusal, which is printed as JSON on the normal output, a reply that can't be decoded
// is reported on the error output and leaves the normal one empty. The text must not claim that
// the server lacks the method ("não oferece").
TEST_F(InvoiceCliTest, UndecodableAnswerIsToldApartFromAMissingMethod) {
    server.service.ok = false;
    server.service.message = "\xC3(";  // not UTF-8: the answer does not decode
    const Run r = run({"GetMax", "0001"});
    EXPECT_EQ(r.code, tools::kExitRefused);
    EXPECT_THAT(r.err, HasSubstr("resposta inválida do servidor"));
    EXPECT_THAT(r.err, Not(HasSubstr("não oferece")));
    EXPECT_TRUE(r.out.empty());
}

TEST_F(InvoiceCliTest, GetInvoicePrintsTheArgumentsAsTheServerLeftThemAndGeraNFItsNote) {
    // The empty arguments make the fake server fill in "N" and "T", so the values checked below
    // can't simply be echoes of the command line. "4:0001" has to make the round trip unchanged.
    const Run r = run({"GetInvoice", "", "", "", "4:0001", "", "2026-12-01", "18/12/2026"});
    ASSERT_EQ(r.code, tools::kExitOk) << r.err;
    const QJsonObject args = r.json()["args"].toObject();
    EXPECT_EQ(args["IDGERNF"].toString(), "N");
    EXPECT_EQ(args["IDTCLIENTE"].toString(), "T");
    EXPECT_EQ(args["LISTAFIL"].toString(), "4:0001");
    EXPECT_EQ(args["DTVENCINI"].toString(), "2026-12-01");
    // The end date was typed as 18/12/2026 and the server moved it on by a day.
    EXPECT_EQ(args["DTVENCFIM"].toString(), "2026-12-19");

    const std::string packetJson = R"({"fields": [{"name": "NR", "type": "Text", "size": 4}], "rows": [{"NR": "1"}]})";
    const std::string p = file("p.json", packetJson);
    const Run nf =
        run({"GeraNF", "--header-json", p, "--items-json", p, "--messages-json", p, "0001", "2026-12-18", "5,25"});
    ASSERT_EQ(nf.code, tools::kExitOk) << nf.err;
    EXPECT_EQ(nf.json()["nr_nota"].toString(), "0000000042");
    // "5,25" is read with a decimal comma and sent as 5.25; the server's doubled 10.5 is what must
    // be printed. Both numbers are exact in binary, so plain equality will do.
    EXPECT_EQ(nf.json()["vr_indice"].toDouble(), 10.5);
    // Dates travel as days since 1970-01-01: 20454 days lead to 2026-01-01 and 351 more to 18
    // December, which makes 20805.
    EXPECT_THAT(server.service.calls().back().request,
                HasSubstr(R"(fili_proc: "0001" data_proc { days: 20805 } vr_indice: 5.25)"));
}

// On with its justification and start, off alone; any other shape is refused before a call.
TEST_F(InvoiceCliTest, ContingenciaNFSendsTheSwitchAsTyped) {
    const struct {
        std::vector<std::string> args;
        const char* request;  // "": refused, nothing sent
    } cases[] = {
        {{"ContingenciaNF", "SVC", "Autorizador da UF fora do ar", "2027-01-03T08:00:00-03:00"},
         R"(contingencia: "SVC" justificativa: "Autorizador da UF fora do ar" inicio: "2027-01-03T08:00:00-03:00")"},
        {{"ContingenciaNF", "nao"}, R"(contingencia: "nao")"},
        {{"ContingenciaNF"}, ""},
        {{"ContingenciaNF", "SVC", "Autorizador da UF fora do ar"}, ""},
        {{"ContingenciaNF", "nao", "agora"}, ""},
    };
    for (const auto& c : cases) {
        // Clearing for each case lets the count below be exactly 1 or 0, whatever the cases before
        // it sent.
        server.service.clear();
        const Run r = run(c.args);
        // The first character of an empty string is its terminating zero, so a case with "" takes
        // the refusal branch.
        if (*c.request) {
            EXPECT_EQ(r.code, tools::kExitOk) << r.err;
            ASSERT_EQ(server.service.count("ContingenciaNF"), 1) << c.request;
            EXPECT_EQ(server.service.calls().back().request, c.request);
        } else {
            EXPECT_EQ(r.code, tools::kExitUsage) << c.args.size();
            EXPECT_THAT(r.err, HasSubstr("SVC JUSTIFICATIVA INICIO (liga) ou nao (desliga)"));
            EXPECT_EQ(server.service.count("ContingenciaNF"), 0);
        }
    }
}

TEST_F(InvoiceCliTest, HistoryAsksForTheInvoiceAndPrintsItsChangesWithWhoMadeThem) {
    // The second column is never set, so it must be printed as null beside the name that was.
    platform::PacketBuilder b(
        {field("NMUSUARIO", platform::FieldType::Text, 64), field("DSVALORANTES", platform::FieldType::Text)});
    b.addRow();  // a row starts null
    b.setText(0, "joão");
    server.service.payload = std::move(b).encode();
    const Run r = run({"history", "0001", "0000000042"});
    ASSERT_EQ(r.code, tools::kExitOk) << r.err;
    EXPECT_EQ(server.service.calls().back().method, "GetHistorico");
    EXPECT_EQ(server.service.calls().back().request, R"(cd_filial: "0001" nr_invoice: "0000000042")");
    const QJsonArray rows = r.json()["packet"].toObject()["rows"].toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject()["NMUSUARIO"].toString(), QString::fromUtf8("joão"));
    EXPECT_TRUE(rows[0].toObject()["DSVALORANTES"].isNull());
    EXPECT_EQ(run({"GetHistorico", "1", "42"}).code, tools::kExitOk);  // the method's own name too
}

TEST_F(InvoiceCliTest, GetXmlNFSavesTheXmlWholeOrNothing) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NFe>Ação &amp; &lt;x&gt;</NFe>\n";
    // The script's parts are payload, refusal and delay, in that order; nullopt leaves a part to
    // the shared fields.
    server.service.script("GetXmlNF", {xml, std::nullopt, std::nullopt});
    const std::string target = (dir / "nota.xml").string();
    const Run saved = run({"GetXmlNF", "0001", "0000000042", "--out", target});
    ASSERT_EQ(saved.code, tools::kExitOk) << saved.err;
    EXPECT_EQ(saved.json()["file"].toString().toStdString(), target);
    // The size is in bytes: "ç" and "ã" take two each in UTF-8, so a count of characters would
    // come out lower.
    EXPECT_EQ(saved.json()["bytes"].toInt(), static_cast<int>(xml.size()));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), xml);
    EXPECT_THAT(server.service.calls().back().request, HasSubstr(R"(cd_filial: "0001" nr_invoice: "0000000042")"));

    // With "-" the XML itself is the whole output, with no JSON around it, so it can be piped on.
    const Run toStdout = run({"GetXmlNF", "0001", "42", "--out", "-"});
    EXPECT_EQ(toStdout.out, xml);

    server.service.script("GetXmlNF",
                          {std::nullopt, std::string("A Invoice 0001/0000000043 não tem Nota Fiscal."), std::nullopt});
    const std::string other = (dir / "outra.xml").string();
    const Run refused = run({"GetXmlNF", "0001", "43", "--out", other});
    EXPECT_EQ(refused.code, tools::kExitRefused);
    EXPECT_EQ(refused.json()["message"].toString(), QString::fromUtf8("A Invoice 0001/0000000043 não tem Nota Fiscal."));
    // A refused call must not leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(other));

    // Taken before two runs that both end with the usage code: the one without --out stops before
    // calling, the one with a missing folder calls and then can't write. Together they add exactly
    // one call.
    const int calls = server.service.count("GetXmlNF");
    const Run noFile = run({"GetXmlNF", "0001", "42"});
    EXPECT_EQ(noFile.code, tools::kExitUsage);
    EXPECT_THAT(noFile.err, HasSubstr("--out ARQUIVO"));
    // The refusal scripted above has to go, otherwise the next run would end there and never reach
    // the writing of the file.
    server.service.script("GetXmlNF", {xml, std::nullopt, std::nullopt});
    const Run badFolder = run({"GetXmlNF", "0001", "42", "--out", (dir / "nada" / "nota.xml").string()});
    EXPECT_EQ(badFolder.code, tools::kExitUsage);
    EXPECT_THAT(badFolder.err, HasSubstr("Não foi possível gravar"));
    EXPECT_EQ(server.service.count("GetXmlNF"), calls + 1) << "no call without a target file";
}

// A GetEstadoNF answer: the note in `state`.
std::string noteState(const std::string& state) {
    platform::PacketBuilder b(
        {field("NRNOTAFISCAL", platform::FieldType::Text, 10), field("IDSITUACAONFE", platform::FieldType::Text, 20)});
    b.addRow();
    b.setText(0, "0000000123");
    b.setText(1, state);
    return std::move(b).encode();
}

TEST_F(InvoiceCliTest, DanfeWritesThePdfOfTheNotesXmlOrSaysWhyNot) {
    // The danfe command draws on two answers, the note's XML and its state, so both methods are
    // scripted.
    server.service.script("GetXmlNF", {std::string(nfetest::kSampleNFe), std::nullopt, std::nullopt});
    server.service.script("GetEstadoNF", {noteState("Pendente"), std::nullopt, std::nullopt});
    const std::string target = (dir / "danfe.pdf").string();
    const Run made = run({"danfe", "0001", "0000000042", "--out", target});
    ASSERT_EQ(made.code, tools::kExitOk) << made.err << made.out;
    EXPECT_EQ(made.json()["file"].toString().toStdString(), target);
    EXPECT_EQ(made.json()["pages"].toInt(), 1);
    EXPECT_THAT(server.service.calls().back().request, HasSubstr(R"(cd_filial: "0001" nr_invoice: "0000000042")"));
    const std::string text = reporttest::pdfText(target);
    // The key is searched for as the page shows it, 44 digits in eleven groups of four; the amount
    // below likewise has a point for thousands and a comma for decimals.
    EXPECT_THAT(text, HasSubstr("3526 1247 3521 8600 0101 5500 1000 0001 2311 2345 6780"));
    EXPECT_THAT(text, HasSubstr("Müller Import GmbH"));
    EXPECT_THAT(text, HasSubstr("1.234,56"));
    EXPECT_THAT(text, Not(HasSubstr("NF-e CANCELADA")));

    // The XML stays the same and just the state changes, so the cancelled mark must come from the
    // GetEstadoNF answer. Writing to the same target also shows that an existing PDF is replaced.
    server.service.script("GetEstadoNF", {noteState("Cancelada"), std::nullopt, std::nullopt});
    const Run cancelled = run({"danfe", "0001", "0000000042", "--out", target});
    ASSERT_EQ(cancelled.code, tools::kExitOk) << cancelled.err << cancelled.out;
    EXPECT_EQ(cancelled.json()["state"].toString(), "Cancelada");
    EXPECT_THAT(reporttest::pdfText(target), HasSubstr("NF-e CANCELADA"));

    server.service.script("GetXmlNF",
                          {std::nullopt, std::string("A Invoice 0001/0000000043 não tem Nota Fiscal."), std::nullopt});
    const std::string other = (dir / "outra.pdf").string();
    const Run refused = run({"danfe", "0001", "43", "--out", other});
    EXPECT_EQ(refused.code, tools::kExitRefused);
    EXPECT_EQ(refused.json()["message"].toString(), QString::fromUtf8("A Invoice 0001/0000000043 não tem Nota Fiscal."));
    EXPECT_FALSE(std::filesystem::exists(other));

    // An unclosed element makes the XML malformed. The server did answer, yet the command ends
    // like a refusal and writes no file.
    server.service.script("GetXmlNF", {std::string("<NFe>não é uma nota"), std::nullopt, std::nullopt});
    const Run broken = run({"danfe", "0001", "44", "--out", other});
    EXPECT_EQ(broken.code, tools::kExitRefused);
    EXPECT_THAT(broken.json()["message"].toString().toStdString(), HasSubstr("não é um XML bem formado"));
    EXPECT_FALSE(std::filesystem::exists(other));

    EXPECT_EQ(run({"danfe", "0001", "42"}).code, tools::kExitUsage);
    // Unlike GetXmlNF, this command doesn't accept "-" as its target.
    EXPECT_EQ(run({"danfe", "0001", "42", "--out", "-"}).code, tools::kExitUsage);
}

TEST(JsonString, EscapesControlsAndKeepsOutputValidUtf8) {
    // The bytes EF BF BD are U+FFFD, the replacement character. Broken input gets one for the cut
    // sequence, three for the three bytes of the surrogate and two for the two bytes of the
    // overlong form, while valid "São" passes through unescaped.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"l1\nl2\t\x01", R"("l1\nl2\t\u0001")"},
        {"São", "\"São\""},
        {"x\xC3", "\"x\xEF\xBF\xBD\""},  // cut sequence
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
    };
    for (const Case& c : cases) {
        std::string out;
        tools::appendJsonString(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// No server answers at this address, so the exit code must differ from that of a refusal, and the
// message must name the address as it was given.
TEST(InvoiceCliUnreachable, ExitsTwoWithTheAddress) {
    std::ostringstream out, err;
    const servertest::ClosedPort closed;
    const std::string address = "127.0.0.1:" + std::to_string(closed.port());
    EXPECT_EQ(tools::runInvoiceCli({"--server", address, "Ping"}, out, err), tools::kExitUnavailable);
    EXPECT_THAT(err.str(), HasSubstr("Servidor de aplicação indisponível em " + address + "."));
}

}  // namespace
