// Report DANFE through the real engine on the NF-e the server makes: what a reader finds in
// the PDF, the barcode a scanner reads from the printed page, the sheets of a long note and
// the marks of a note that has no fiscal value or was cancelled.
#include "platform/report/report_engine.h"
#include "platform/report/report_file.h"
#include "platform/report/report_font.h"
#include "platform/report/report_render.h"
#include "server/nfe/authority_messages.h"
#include "tests/report/pdf_text.h"
#include "tests/server/server_fixture.h"

#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <regex>

namespace {

namespace rep = platform::report;

// The text of the first element `tag` of `xml`.
std::string element(const std::string& xml, const std::string& tag) {
    // Matches the tag only when it has no attributes and holds plain text; the first match in
    // document order wins, which the tests rely on to pick the issuer or the first item.
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + tag + ">([^<]*)</" + tag + ">")) ? m[1].str() : std::string();
}

// Takes the 44 digits from the Id attribute; an empty result means the note has no Id of that
// form, which is why callers compare the size with 44.
std::string keyOf(const std::string& xml) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("Id=\"NFe([0-9]{44})\"")) ? m[1].str() : std::string();
}

// "49665.00" as printed: "49.665,00".
std::string printedValue(const std::string& xmlValue) {
    // The value must have a decimal point; the digits after it are copied as they are, without
    // rounding.
    const std::size_t dot = xmlValue.find('.');
    std::string whole = xmlValue.substr(0, dot), out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A dot goes in wherever a multiple of three digits is left: in "49665" that is before
        // index 2, giving "49.665". The i > 0 keeps "123" from becoming ".123".
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    return out + "," + xmlValue.substr(dot + 1);
}

// A key of 44 digits gives eleven groups with ten spaces between them.
std::string groupsOfFour(const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); i += 4) out += (i ? " " : "") + key.substr(i, 4);
    return out;
}

// The note as the server keeps it once authorized: its nfeProc (the server's own
// composition) around the signed NFe and a protocol.
std::string authorized(const std::string& nfe, const std::string& key) {
    // tpAmb is copied from the note, so a note changed by inHomologation gets a protocol of the
    // same environment. The protocol number and the receipt time are fixed because the test on the
    // marks looks for both as printed.
    return server::nfe::nfeProcXml(
        nfe, "<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infProt><tpAmb>" +
                 element(nfe, "tpAmb") + "</tpAmb><verAplic>SVRS</verAplic><chNFe>" + key +
                 "</chNFe><dhRecbto>2027-01-03T10:11:12-03:00</dhRecbto><nProt>135270000000123</nProt>"
                 "<digVal>AAAA</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
                 "</protNFe>");
}

// The event's nProt ends in 456 and the authorization's in 123, so a DANFE that printed the
// event's protocol in place of the note's would fail the check on cancelled notes.
std::string cancellation(const std::string& key) {
    return "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento versao=\"1.00\"/>"
           "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cStat>135</cStat><chNFe>" +
           key +
           "</chNFe><tpEvento>110111</tpEvento><nProt>135270000000456</nProt></infEvento></retEvento></procEventoNFe>";
}

// The fixture's notes are made in production, so they carry the client's name; a
// homologation note differs in tpAmb only for what the DANFE shows.
std::string inHomologation(std::string xml) {
    // 16 is the length of the text searched for. A note without that text comes back unchanged.
    const std::size_t at = xml.find("<tpAmb>1</tpAmb>");
    if (at != std::string::npos) xml.replace(at, 16, "<tpAmb>2</tpAmb>");
    return xml;
}

// Each test gets a fresh fixture, so dir_ and the PDFs in it are removed when the test ends.
class Danfe : public servertest::ServerTest {
protected:
    // Gives the notes tpAmb 1, the value that inHomologation searches for.
    void adjustSettings(server::ServerSettings& s) override { s.nfeProduction = true; }

    // The stored NF-e of an invoice of `client` with `items` items made by GeraNF.
    std::string makeNote(const std::string& number, const std::string& client, int items) {
        // The rows must be in place before geraNF, which builds the note from the stored invoice.
        // Odd items are P1 and even ones P2, so 3 items give P1, P2, P1; the last two arguments
        // grow with i, which sets the last item's value apart from the others.
        insertInvoice("0001", number, client, servertest::date(2026, 12, 18));
        for (int i = 1; i <= items; ++i) insertItem("0001", number, std::to_string(i), i % 2 ? "P1" : "P2", i, i * 1.1);
        insertMessage("0001", number, "1", "Frete por conta do cliente");
        cot06000::GeraNFReply reply;
        const grpc::Status made = geraNF("0001", number, reply);
        // EXPECT and not ASSERT, because gtest allows a fatal assertion only in a function
        // returning void. After a failure the function goes on and may return an empty text.
        EXPECT_TRUE(made.ok()) << made.error_message();
        servertest::CallContext ctx;
        cot06000::InvoiceKey key;
        key.set_cd_filial("0001");
        key.set_nr_invoice(number);
        cot06000::Result xml;
        const grpc::Status got = stub_->GetXmlNF(&ctx, key, &xml);
        EXPECT_TRUE(got.ok() && xml.ok()) << got.error_message() << xml.message();
        return xml.payload();
    }

    // `state` as the server keeps it (GetEstadoNF).
    static rep::Document danfe(const std::string& xml, const std::string& event = {}, const std::string& state = {}) {
        rep::DocumentData data;
        data.setDocument("NFE", xml);
        // Without an event the document is not set at all, so the report also runs in the case
        // where EVENTO was never given.
        if (!event.empty()) data.setDocument("EVENTO", event);
        return rep::runReport(rep::loadReportFile(DANFE_FILE), {{"P_SITUACAO", state}}, data);
    }

    // The returned path is valid while the fixture lives, as the file is written inside dir_.
    std::string pdf(const rep::Document& doc, const std::string& name) {
        std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        rep::writePdf(doc, path);
        return path;
    }

    QTemporaryDir dir_;
};

// Covers the two forms a recipient takes: C1 is abroad, with its identification printed as it
// stands and EXTERIOR as the place, while C2 has a number printed with its punctuation and a city.
TEST_P(Danfe, EachRecipientReadsBackFromThePdfAndItsBarcodeScansToTheKey) {
    struct Case {
        const char* client;
        const char* recipientId;  // as printed
        const char* place;
    };
    const Case cases[] = {{"C1", "X1-2345", "EXTERIOR"}, {"C2", "11.222.333/0001-81", "Santos"}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        // Gives ten digits, "0000000010" and then "0000000020", so the two notes do not collide in
        // the same store.
        const std::string xml = makeNote("00000000" + std::to_string(++number) + "0", c.client, 3);
        const std::string key = keyOf(xml);
        // Fatal, since an empty key would make the later searches for it succeed on any text.
        ASSERT_EQ(key.size(), 44u);
        const std::string file = pdf(danfe(xml), std::string(c.client) + ".pdf");
        const std::string text = reporttest::pdfText(file);
        const std::string nNF = element(xml, "nNF");
        // Pads to nine digits and prints them in threes: "7" would be "000000007", shown as "Nº
        // 000.000.007". The subtraction is unsigned, so nNF must not be longer than nine digits.
        const std::string padded = std::string(9 - nNF.size(), '0') + nNF;
        EXPECT_NE(text.find("Nº " + padded.substr(0, 3) + "." + padded.substr(3, 3) + "." + padded.substr(6)),
                  std::string::npos);
        // The two fixed zeros suit a series of one digit.
        EXPECT_NE(text.find("SÉRIE 00" + element(xml, "serie")), std::string::npos);
        EXPECT_NE(text.find(groupsOfFour(key)), std::string::npos);
        EXPECT_NE(text.find(element(xml, "xNome").substr(0, 10)), std::string::npos);  // the issuer
        EXPECT_NE(text.find(c.recipientId), std::string::npos);
        EXPECT_NE(text.find(c.place), std::string::npos);
        EXPECT_NE(text.find("Café em grãos"), std::string::npos);
        EXPECT_NE(text.find("Açúcar"), std::string::npos);
        EXPECT_NE(text.find("09011110"), std::string::npos);
        // The totals as the XML has them: products, note, and the stub's.
        EXPECT_GE(reporttest::occurrences(text, printedValue(element(xml, "vNF"))), 3);
        // element() returns the first match, so vProd and vUnCom here are those of the first item.
        EXPECT_NE(text.find(printedValue(element(xml, "vProd"))), std::string::npos);
        EXPECT_NE(text.find(printedValue(element(xml, "vUnCom"))), std::string::npos);
        EXPECT_NE(text.find(element(xml, "natOp")), std::string::npos);
        EXPECT_NE(text.find("Frete por conta do cliente"), std::string::npos);
        EXPECT_NE(text.find("9-SEM TRANSPORTE"), std::string::npos);
        EXPECT_NE(text.find("SEM VALOR FISCAL"), std::string::npos);  // not authorized

        const std::string scanned = reporttest::code128OnFirstPage(file, dir_.filePath("page.png").toStdString());
        // zbarimg ends each symbol with a line break. Comparing the whole output also shows that
        // the page carries exactly one Code 128 symbol.
        EXPECT_EQ(scanned, key + "\n");
    }
}

TEST_P(Danfe, ALongNoteContinuesOverSheetsWithTheStubOnTheFirstOnly) {
    const std::string xml = makeNote("0000000300", "C2", 300);
    const rep::Document doc = danfe(xml);
    const int sheets = static_cast<int>(doc.pages.size());
    // More than two sheets, so that there is at least one between the first and the last.
    ASSERT_GT(sheets, 2);
    const std::string file = pdf(doc, "longa.pdf");
    const std::vector<std::string> pages = reporttest::pdfPageTexts(reporttest::pdfText(file));
    // The layout's pages and the PDF's must agree before pages is indexed by sheet.
    ASSERT_EQ(static_cast<int>(pages.size()), sheets);
    int rows = 0;
    for (int i = 0; i < sheets; ++i) {
        SCOPED_TRACE("sheet " + std::to_string(i + 1));
        const std::string& page = pages[static_cast<std::size_t>(i)];
        EXPECT_EQ(reporttest::occurrences(page, "FOLHA " + std::to_string(i + 1) + "/" + std::to_string(sheets)), 1);
        EXPECT_EQ(reporttest::occurrences(page, "RECEBEMOS DE"), i == 0 ? 1 : 0);
        EXPECT_EQ(reporttest::occurrences(page, "DESTINATÁRIO / REMETENTE"), i == 0 ? 1 : 0);
        EXPECT_EQ(reporttest::occurrences(page, "INFORMAÇÕES COMPLEMENTARES"), i == 0 ? 1 : 0);
        EXPECT_EQ(reporttest::occurrences(page, "DESCRIÇÃO DO PRODUTO / SERVIÇO"), 1);  // the titles on every sheet
        EXPECT_NE(page.find("CHAVE DE ACESSO"), std::string::npos);
        // Each row names one of the two products, so the sum of both names counts the rows of the
        // sheet.
        rows += reporttest::occurrences(page, "Café em grãos") + reporttest::occurrences(page, "Açúcar");
    }
    EXPECT_EQ(rows, 300);  // every item once, none lost at a break
    // The totals have a vProd of their own after the total tag. Searching backwards from that tag
    // passes it by and stops at the last item's.
    const std::size_t last = xml.rfind("<vProd>", xml.find("<total>"));  // the last item's
    EXPECT_NE(pages.back().find(printedValue(element(xml.substr(last), "vProd"))), std::string::npos);
    EXPECT_NE(pages.front().find(printedValue(element(xml, "vNF"))), std::string::npos);

    // The first page as a picture, for a look (kept when REPORT_PICTURE_DIR names a folder).
    const QString out = qEnvironmentVariable("REPORT_PICTURE_DIR", dir_.path());
    QProcess ppm;
    // With -singlefile the tool adds ".png" to the name given and no page number, which is the
    // name checked below.
    ppm.start("pdftoppm", {"-png", "-r", "110", "-f", "1", "-l", "1", "-singlefile", QString::fromStdString(file),
                           out + "/danfe_page1"});
    ASSERT_TRUE(ppm.waitForFinished(60000));
    EXPECT_EQ(ppm.exitCode(), 0);
    // QFile reports size 0 for a file that does not exist, so this also fails when no picture was
    // written.
    EXPECT_GT(QFile(out + "/danfe_page1.png").size(), 10000);
}

TEST_P(Danfe, NoFiscalValueInHomologationOrUnauthorizedAndACancelledNoteSaysSoOnEverySheet) {
    // 120 items are enough for a second sheet, which the loop needs to show that the marks are
    // repeated.
    const std::string nfe = makeNote("0000000010", "C1", 120);
    const std::string key = keyOf(nfe);
    struct Case {
        const char* what;
        std::string xml, event, state;
        bool noValue, cancelled, protocol;
    };
    // A note lacks fiscal value when it is in homologation or has no protocol. A cancellation is
    // given once by the event alone and once by the state alone, so either must be enough to print
    // its mark.
    const Case cases[] = {
        {"homologation, signed only", inHomologation(nfe), "", "Pendente", true, false, false},
        {"homologation, authorized", authorized(inHomologation(nfe), key), "", "Autorizada", true, false, true},
        {"production, signed only", nfe, "", "Pendente", true, false, false},
        {"production, authorized", authorized(nfe, key), "", "Autorizada", false, false, true},
        {"production, cancelled by its event", authorized(nfe, key), cancellation(key), "", false, true, true},
        {"production, cancelled as the server says", authorized(nfe, key), "", "Cancelada", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rep::Document doc = danfe(c.xml, c.event, c.state);
        ASSERT_GT(doc.pages.size(), 1u);
        for (const rep::Page& page : doc.pages) {
            const QStringList texts = rep::pageTexts(page);
            // contains() on a QStringList compares whole entries, so a mark counts only when it is
            // a text item of its own and not part of a longer one.
            EXPECT_EQ(texts.contains("SEM VALOR FISCAL"), c.noValue);
            EXPECT_EQ(texts.contains("NF-e CANCELADA"), c.cancelled);
            // The time is printed as the protocol writes it, 10:11:12, with the offset -03:00 left
            // out and not converted.
            EXPECT_EQ(texts.contains("135270000000123 - 03/01/2027 10:11:12"), c.protocol);
        }
    }
    // Reads the written PDF, where find() also catches the mark inside a longer text.
    const std::string text = reporttest::pdfText(pdf(danfe(authorized(nfe, key)), "autorizada.pdf"));
    EXPECT_EQ(text.find("SEM VALOR FISCAL"), std::string::npos);
    EXPECT_NE(text.find("135270000000123"), std::string::npos);
}

TEST_P(Danfe, ARecipientNameOfSixtyCharactersFitsItsFrame) {
    const std::string name = "WOLFGANG MAXIMILIAN WESTPHALEN WHOLESALE IMPORTADORA MUNDIAL";
    ASSERT_EQ(name.size(), 60u);
    // Must come before makeNote, because the name goes into the XML when the note is generated.
    exec("UPDATE CLIENTE SET NMRAZSOCCLIE = '" + name + "' WHERE CDCLIENTE = 'C1'");
    const rep::Document doc = danfe(makeNote("0000000060", "C1", 1));
    const rep::TextItem* shown = nullptr;
    // The whole name must be one item; a name cut or split over items leaves shown null. The
    // pointer refers into doc, which has to stay alive and unchanged until the last use.
    for (const rep::TextItem& t : doc.pages[0].texts)
        if (t.text == QString::fromStdString(name)) shown = &t;
    ASSERT_NE(shown, nullptr) << "the name is cut or split";
    // Builds the font from the item's own family, size and style, so the width measured is that of
    // the text as laid out. fontUnits are tenths of a point, hence 50 below.
    const QFontMetricsF fm(rep::reportFont(doc.fontFamily, shown->fontUnits, shown->bold, shown->italic));
    EXPECT_LE(fm.horizontalAdvance(shown->text), shown->rect.width());  // one line, inside the frame
    EXPECT_GE(shown->fontUnits, 50);  // no smaller than 5 points
    EXPECT_NE(reporttest::pdfText(pdf(doc, "nome.pdf")).find(name), std::string::npos);
}

// The single parameter also becomes the end of each test's name, as in
// Store/Danfe.ALongNote.../sqlite.
INSTANTIATE_TEST_SUITE_P(Store, Danfe, ::testing::Values("sqlite"), [](const auto& info) { return info.param; });

}  // namespace
