// The NF-e XML GeraNF makes with each note: for every person type, with one item and with
// 300, signed, schema-valid and fetched by GetXmlNF; values rounded per item; a note whose
// certificate or reference data is missing is not made at all.
#include "server/nfe/access_key.h"
#include "server/nfe/note_facts.h"
#include "server/nfe/nfe_signature.h"
#include "server/nfe/self_signed_certificate.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/server_fixture.h"

#include <cmath>
#include <ctime>
#include <fstream>

namespace servertest {
namespace {

// Has GeraNF make notes from seeded invoices, then compares the XML that GetXmlNF answers with
// literal values and with the stored rows. Good notes go through signedNote, which generates,
// fetches and checks schema and signature in that order. Refusals go through expectNoNote, which
// wants the note tables empty and so fits only tests where no note was made before. The XML is
// read by plain text search between two markers; between answers "(none)" if a marker is absent,
// so a test can also expect an element to be missing.
std::string between(const std::string& text, std::string_view open, std::string_view close, std::size_t from = 0) {
    const auto a = text.find(open, from);
    // With the opening marker missing, a + open.size() would wrap round to a small position and
    // could match an unrelated closing marker.
    const auto b = a == std::string::npos ? a : text.find(close, a + open.size());
    if (a == std::string::npos || b == std::string::npos) return "(none)";
    return text.substr(a + open.size(), b - a - open.size());
}

// Returns the matches in document order. The tests pass "<" as the closing marker, which works for
// elements holding only text, because a literal "<" in XML text is escaped. If no closing marker
// follows, the rest of the text is taken.
std::vector<std::string> allBetween(const std::string& text, std::string_view open, std::string_view close) {
    std::vector<std::string> out;
    for (auto a = text.find(open); a != std::string::npos; a = text.find(open, a + 1)) {
        const auto b = text.find(close, a + open.size());
        out.push_back(text.substr(a + open.size(), b - a - open.size()));
    }
    return out;
}

class NFeNoteTest : public ServerTest {
protected:
    cot06000::Result getXmlNF(const std::string& branch, const std::string& number) {
        CallContext ctx;
        cot06000::InvoiceKey key;
        key.set_cd_filial(branch);
        key.set_nr_invoice(number);
        cot06000::Result result;
        const grpc::Status st = stub_->GetXmlNF(&ctx, key, &result);
        // GetXmlNF reports a refusal inside the Result with an OK gRPC status, unlike GeraNF,
        // which refuses through the status itself. Callers must therefore look at r.ok().
        EXPECT_TRUE(st.ok()) << st.error_message();
        return result;
    }

    // Makes the note and returns its XML as GetXmlNF answers it, checked against the schema
    // and the certificate.
    std::string signedNote(const std::string& number) {
        cot06000::GeraNFReply reply;
        const grpc::Status st = geraNF("0001", number, reply);
        // The ASSERT macros need a function returning void, so a failure here is recorded and the
        // test goes on with whatever XML it got.
        EXPECT_TRUE(st.ok()) << st.error_message();
        const cot06000::Result r = getXmlNF("0001", number);
        EXPECT_TRUE(r.ok()) << r.message();
        const std::string& xml = r.payload();
        EXPECT_TRUE(nfetest::isValidNFe(xml));
        // Checked against the company's certificate and not the one carried in the XML, so a note
        // signed by someone else would not pass.
        const auto check = server::nfe::verifyNFeSignature(xml, nfetest::testCertificate());
        EXPECT_TRUE(check.valid) << check.problem;
        return xml;
    }

    void expectNoNote(const std::string& number) {
        EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 0);
        EXPECT_EQ(count("SELECT 1 FROM ITEMNOTAFISCAL"), 0);
        EXPECT_EQ(count("SELECT 1 FROM MENSAGEMNF"), 0);
        // Not even the series counter may have been created, or the refused note would have left a
        // gap in the numbering.
        EXPECT_EQ(count("SELECT 1 FROM NUMERONF"), 0);
        EXPECT_EQ(text("SELECT IDGERNFINVOI FROM INVOICE WHERE NRINVOICE = '" + number + "'"), "N");
    }

    // GeraNF of invoice 0001/0000000001 on a second server over the same store, with
    // company 01's certificate set as given; returns its refusal.
    std::string refusalWith(const server::nfe::CertificateSetting& certificate) {
        // Copying the running server's settings makes the second one use the same store. Port 0
        // lets the system pick a free port, which is why the address is read only after start().
        server::ServerSettings s = server_->settings();
        s.port = 0;
        s.nfeCertificates.clear();
        // An empty file name means no entry for company 01 at all, as opposed to an entry whose
        // file is missing.
        if (!certificate.file.empty()) s.nfeCertificates["01"] = certificate;
        server::ServerInstance other(s);
        other.start();
        // geraNF talks through stub_, so the regular stub is parked in otherStub_ while stub_
        // points at the second server.
        std::swap(stub_, otherStub_);
        stub_ =
            cot06000::RdmInvoice::NewStub(grpc::CreateChannel(other.listenAddress(), grpc::InsecureChannelCredentials()));
        cot06000::GeraNFReply reply;
        const grpc::Status st = geraNF("0001", "0000000001", reply);
        // Puts the regular stub back and drops the temporary one before its server shuts down,
        // leaving otherStub_ empty for the next call.
        stub_ = std::move(otherStub_);
        other.shutdown(std::chrono::seconds(5));
        EXPECT_EQ(st.error_code(), grpc::StatusCode::FAILED_PRECONDITION) << st.error_message();
        return st.error_message();
    }

    // Holds the regular stub while refusalWith runs and is empty the rest of the time.
    std::unique_ptr<cot06000::RdmInvoice::Stub> otherStub_;
};

TEST_P(NFeNoteTest, AForeignClientOrABrazilianCompanyGetsASignedValidNoteStoredWithIt) {
    // Markup characters, quotes, a dash and accents in the name must not stop the note from being
    // made. The name itself does not appear in it: a homologation note carries the fixed text
    // checked further down.
    exec("UPDATE CLIENTE SET NMRAZSOCCLIE = 'Acme & Sons <Import> \"Ltda\" – Ação' WHERE CDCLIENTE = 'C1'");
    const struct {
        const char* client;
        const char* idElement;
        const char* id;
        // Goes together with the CFOP's first digit: 3 and 7 for a client abroad, 1 and 5 for one
        // in the issuer's own state.
        const char* idDest;
        const char* cfop;  // product P1's is 7102
        const char* shipment;  // UFSaidaPais, only abroad
    } cases[] = {{"C1", "idEstrangeiro", "X1-2345", "3", "7102", "SP"},
                 {"C2", "CNPJ", "11222333000181", "1", "5502", "(none)"}};  // C2 in SP, as company 01
    int n = 0;
    for (const auto& c : cases) {
        // Gives ten digits only while n stays below 10.
        const std::string number = "000000000" + std::to_string(++n);
        insertInvoice("0001", number, c.client, date(2026, 12, 18));
        insertItem("0001", number, "1", "P1", 100, 110);
        insertMessage("0001", number, "1", "Exportação <b>isenta</b> & \"imune\"");
        const std::string xml = signedNote(number);
        // The search starts at <dest> because the issuer's block comes earlier and has a CNPJ of
        // its own.
        EXPECT_EQ(between(xml, std::string("<") + c.idElement + ">", "<", xml.find("<dest>")), c.id) << c.client;
        // The note number is written without leading zeros. It equals the invoice's number only
        // because the notes are made in the same order as the invoices, from an empty series.
        EXPECT_EQ(between(xml, "<nNF>", "<"), std::to_string(n));
        EXPECT_EQ(between(xml, "<idDest>", "<"), c.idDest);
        EXPECT_EQ(between(xml, "<CFOP>", "<"), c.cfop);
        EXPECT_EQ(between(xml, "<UFSaidaPais>", "<"), c.shipment);
        // "<", ">" and "&" are escaped, while double quotes may stand as they are in element text.
        EXPECT_EQ(between(xml, "<infCpl>", "<"), "Exportação &lt;b&gt;isenta&lt;/b&gt; &amp; \"imune\"");
        // The access key is the Id attribute without its "NFe" prefix, and the stored note must
        // carry the same key.
        const std::string key = between(xml, "Id=\"NFe", "\"");
        EXPECT_TRUE(server::nfe::isValidAccessKey(key)) << key;
        EXPECT_EQ(text("SELECT NRCHAVENFE FROM NOTAFISCAL WHERE NRINVOICE = '" + number + "'"), key);
    }
    const std::string company = getXmlNF("0001", "0000000002").payload();
    // The state registration is written as digits only, although the client table keeps it with
    // dots, as 633.007.553.114.
    EXPECT_NE(company.find("<indIEDest>1</indIEDest><IE>633007553114</IE>"), std::string::npos) << company;

    // A person cannot receive an export note: refused, nothing stored.
    insertInvoice("0001", "0000000003", "C3", date(2026, 12, 18));
    insertItem("0001", "0000000003", "1", "P1", 100, 110);
    cot06000::GeraNFReply reply;
    const grpc::Status person = geraNF("0001", "0000000003", reply);
    EXPECT_EQ(person.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(person.error_message(),
              "O cliente é pessoa física (CPF): uma Nota Fiscal de exportação vai a um cliente no exterior ou a uma "
              "empresa (CNPJ) que exporta, nunca a uma pessoa física. A Nota Fiscal não foi gerada.");
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 2);
    // Still 2 after the refusal, so the third request used up no number.
    EXPECT_EQ(text("SELECT NRULTIMANF FROM NUMERONF"), "2");
    EXPECT_EQ(text("SELECT IDGERNFINVOI FROM INVOICE WHERE NRINVOICE = '0000000003'"), "N");

    const std::string foreign = getXmlNF("0001", "0000000001").payload();
    EXPECT_NE(foreign.find("<dest><idEstrangeiro>X1-2345</idEstrangeiro><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO"
                           " - SEM VALOR FISCAL</xNome>"),
              std::string::npos)
        << foreign;
    // An address abroad has no Brazilian municipality or state, so the fixed values 9999999,
    // EXTERIOR and EX take their place.
    EXPECT_NE(foreign.find("<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF><cPais>2496</cPais>"), std::string::npos);

    // A changed byte anywhere under the signature fails the check.
    std::string tampered = foreign;
    // The 6 characters are the tag's 5 and the first digit of the total. With 110 × 5.25 = 577.50,
    // the altered note says 977.50 and is still well-formed.
    tampered.replace(tampered.find("<vNF>"), 6, "<vNF>9");
    EXPECT_FALSE(server::nfe::verifyNFeSignature(tampered, nfetest::testCertificate()).valid);
}

TEST_P(NFeNoteTest, TheIssueTimeIsTakenInTheIssuersStateZone) {
    // State, municipality code and name change together so that the address stays consistent:
    // 1302603 begins with 13, the state code expected in cUF.
    exec("UPDATE EMPRESA SET SGESTADOEMPR = 'AM', CDMUNIBGEEMPR = '1302603', NMMUNICIPIOEMPR = 'Manaus'");
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    insertItem("0001", "0000000001", "1", "P1", 100, 110);
    const std::string xml = signedNote("0000000001");
    EXPECT_EQ(between(xml, "<cUF>", "<"), "13");
    // Only the offset is compared, since the time depends on when the test runs. São Paulo, the
    // fixture's usual state, would give -03:00.
    EXPECT_TRUE(between(xml, "<dhEmi>", "<").ends_with("-04:00")) << between(xml, "<dhEmi>", "<");
}

// Each item is its value times the index value rounded to the cent; the note's total is
// the sum of the rounded items, in the XML and in the stored note alike.
TEST_P(NFeNoteTest, ThreeHundredItemsEachRoundedToCentsAddUpToTheTotal) {
    insertInvoice("0001", "0000000001", "C2", date(2026, 12, 18));
    // Kept in whole cents, so adding 300 amounts brings in no floating-point error.
    std::int64_t expectedTotal = 0;
    std::vector<std::string> expected;
    for (int i = 1; i <= 300; ++i) {
        const double value = 0.01 * i + 0.001 * (i % 7);  // times 5.25: mostly a fraction of a cent
        // Sequence numbers are stored unpadded, so the comparison with expected also proves
        // numeric order: sorted as text, item 10 would come before item 2.
        insertItem("0001", "0000000001", std::to_string(i), i % 2 ? "P1" : "P2", value, value);
        // 5.25 = 21/4: the exact product in thousandths of a cent, halves rounded up.
        const std::int64_t milliths = std::llround(value * 1000) * 21 * 100 / 4;  // value's thousandths × 5.25 × 100
        // Adding 500 before the integer division rounds halves up. For i = 1 the value is 0.011,
        // giving 5775 thousandths of a cent and (5775 + 500) / 1000 = 6 cents. For i = 14 it is
        // 0.14, exactly 73.5 cents, which becomes 74.
        const std::int64_t cents = (milliths + 500) / 1000;
        expectedTotal += cents;
        char text[32];
        // The cents are padded to two digits, so 6 cents reads 0.06 as in the XML.
        std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                      static_cast<long long>(cents % 100));
        expected.emplace_back(text);
    }
    const std::string xml = signedNote("0000000001");
    EXPECT_EQ(allBetween(xml, "<vProd>", "<").size(), 301u);  // 300 items and the total
    std::vector<std::string> items = allBetween(xml, "<vProd>", "<");
    // The totals block follows the items in the XML, so the last vProd is the note's total and not
    // an item.
    items.pop_back();
    EXPECT_EQ(items, expected);
    EXPECT_EQ(allBetween(xml, "<vUnCom>", "<"), expected) << "quantity 1: the unit value is the item's";
    char total[32];
    std::snprintf(total, sizeof total, "%lld.%02lld", static_cast<long long>(expectedTotal / 100),
                  static_cast<long long>(expectedTotal % 100));
    EXPECT_EQ(between(xml, "<vNF>", "<"), total);
    EXPECT_EQ(between(xml, "<vPag>", "<"), total);
    EXPECT_EQ(count("SELECT 1 FROM ITEMNOTAFISCAL"), 300);
    // The two tables are joined without a condition. That is right only because a single note
    // exists: each item then appears once in the sum.
    auto sum = db_->prepare("SELECT SUM(ROUND(VRITEM * 100)), MAX(VRTOTALNF) FROM ITEMNOTAFISCAL, NOTAFISCAL");
    ASSERT_TRUE(sum->step());
    EXPECT_EQ(std::llround(sum->columnDouble(0)), expectedTotal);
    EXPECT_EQ(std::llround(sum->columnDouble(1) * 100), expectedTotal);
}

TEST_P(NFeNoteTest, MissingOrUnusableCertificateMakesNoNote) {
    // The invoice is complete, which leaves the certificate as the only thing that can stop the
    // note.
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    insertItem("0001", "0000000001", "1", "P1", 100, 110);
    // Supplies the working file and password file; most cases below swap just one of the two for a
    // bad one.
    const server::nfe::CertificateSetting good = writeTestCertificate(certificateFolder_);
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before a server reads them.
        std::ofstream(certificateFolder_ / "errada.senha") << "outra senha\n";
        std::ofstream(certificateFolder_ / "texto.p12") << "isto não é um PKCS#12";
        server::nfe::SelfSignedRequest other;
        other.holderName = "Outra Exportadora";
        other.cnpj = "11222333000181";
        // Same password as the good certificate, so the good password file opens this one and only
        // the CNPJ is wrong. The refusal must then name that CNPJ.
        other.password = nfetest::testPkcs12().password;
        other.validFrom = std::time(nullptr) - 86400;
        std::ofstream(certificateFolder_ / "outra.p12", std::ios::binary) << server::nfe::makeSelfSignedPkcs12(other);
    }
    const struct {
        const char* name;
        server::nfe::CertificateSetting setting;
        // A fragment to look for; "enha" matches the word with a capital or a small s.
        const char* refusal;
    } cases[] = {
        {"none", {}, "Certificado da empresa 01 não configurado"},
        {"missing file", {(certificateFolder_ / "nada.p12").string(), good.passwordFile}, "da empresa 01"},
        {"wrong password", {good.file, (certificateFolder_ / "errada.senha").string()}, "enha"},
        {"not PKCS#12", {(certificateFolder_ / "texto.p12").string(), good.passwordFile}, "da empresa 01"},
        {"another company's", {(certificateFolder_ / "outra.p12").string(), good.passwordFile}, "11222333000181"},
    };
    for (const auto& c : cases) {
        const std::string refusal = refusalWith(c.setting);
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
        EXPECT_NE(refusal.find("A Nota Fiscal não foi gerada."), std::string::npos) << c.name << ": " << refusal;
        EXPECT_EQ(refusal.find("outra senha"), std::string::npos) << "a password in a message";
        // Since a refusal leaves nothing behind, the next case can use the same invoice.
        expectNoNote("0000000001");
    }
}

TEST_P(NFeNoteTest, ReferenceDataTheNoteNeedsIsNamedWhenMissing) {
    insertInvoice("0001", "0000000001", "C2", date(2026, 12, 18));
    insertItem("0001", "0000000001", "1", "P1", 100, 110);
    const struct {
        // Breaks one piece of data at a time and is undone by restore, so each refusal has a
        // single cause.
        const char* spoil;
        // The last entry does not put a name back but sets it to NULL; the check of the
        // recipient's name at the end of the test relies on that.
        const char* restore;
        const char* refusal;
    } cases[] = {
        {"UPDATE PRODUTO SET CDNCMPROD = NULL WHERE CDPRODUTO = 'P1'",
         "UPDATE PRODUTO SET CDNCMPROD = '09011110' WHERE CDPRODUTO = 'P1'", "O NCM do produto P1"},
        {"UPDATE EMPRESA SET NRINSESTEMPR = NULL", "UPDATE EMPRESA SET NRINSESTEMPR = '110042490114'",
         "A empresa 01 não tem inscrição estadual cadastrada (NRINSESTEMPR)"},
        {"UPDATE CLIENTE SET CDMUNIBGECLIE = NULL WHERE CDCLIENTE = 'C2'",
         "UPDATE CLIENTE SET CDMUNIBGECLIE = '3548500' WHERE CDCLIENTE = 'C2'", "(CDMUNIBGECLIE)"},
        {"UPDATE CLIENTE SET NRINSESTCLIE = NULL WHERE CDCLIENTE = 'C2'",
         "UPDATE CLIENTE SET NRINSESTCLIE = '633.007.553.114' WHERE CDCLIENTE = 'C2'",
         "O cliente C2 não tem inscrição estadual cadastrada (NRINSESTCLIE"},
        // Abroad the place of shipment must name the state the goods leave from.
        {"UPDATE INVOICE SET CDCLIENTE = 'C1', DSLOCAEMBARQ = 'Porto de Santos'",
         "UPDATE INVOICE SET CDCLIENTE = 'C2', DSLOCAEMBARQ = 'Santos/SP, terminal 3'", "não traz a UF de saída do país"},
        {"UPDATE CLIENTE SET NMRAZSOCCLIE = '上海 Grain' WHERE CDCLIENTE = 'C2'",
         "UPDATE CLIENTE SET NMRAZSOCCLIE = NULL WHERE CDCLIENTE = 'C2'", "tem o caractere \"上\""},
    };
    for (const auto& c : cases) {
        exec(c.spoil);
        cot06000::GeraNFReply reply;
        const grpc::Status st = geraNF("0001", "0000000001", reply);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
        EXPECT_NE(st.error_message().find(c.refusal), std::string::npos) << st.error_message();
        EXPECT_NE(st.error_message().find("não foi gerada"), std::string::npos) << st.error_message();
        expectNoNote("0000000001");
        exec(c.restore);
    }
    // The same invoice now gets its note, which shows that the refusals left nothing in the way
    // and that the data was put back in a usable state.
    const std::string xml = signedNote("0000000001");
    EXPECT_EQ(xml.find("<exporta>"), std::string::npos) << "a domestic remittance has no export group";
    // The trade name stands in for the missing name (a homologation note shows neither).
    EXPECT_EQ(server::readRecipient(*db_, "C2").name, "Café Bom");
}

TEST_P(NFeNoteTest, GetXmlNFRefusesAnInvoiceWithoutNoteOrXml) {
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    // The number is sent as "1", and the message below quotes it padded to ten digits.
    cot06000::Result r = getXmlNF("0001", "1");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "A Invoice 0001/0000000001 não tem Nota Fiscal.");
    exec(
        "INSERT INTO NOTAFISCAL (CDFILIAL, CDSERIE, NRNOTAFISCAL, CDFILIALINV, NRINVOICE)"
        " VALUES ('0001', '1', '0000000007', '0001', '0000000001')");
    // The note was inserted by hand with no XML stored, so the answer must tell this case apart
    // from an invoice that has no note at all.
    r = getXmlNF("0001", "0000000001");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("A Nota Fiscal 0000000007 da Invoice 0001/0000000001 foi gerada sem XML"), std::string::npos)
        << r.message();
    // The payload stays empty on refusal, so a caller gets nothing that could be taken for a
    // note's XML.
    EXPECT_TRUE(r.payload().empty());
}

INSTANTIATE_ENGINES(NFeNoteTest);

}  // namespace
}  // namespace servertest
