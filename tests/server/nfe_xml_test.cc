// The NF-e XML on its own: access key check digits, layout texts, rounding to cents, and a
// note with accents and XML metacharacters that signs into a schema-valid document.
#include "server/nfe/access_key.h"
#include "server/nfe/layout_text.h"
#include "server/nfe/nfe_signature.h"
#include "server/nfe/nfe_xml.h"
#include "server/nfe/note_facts.h"
#include "server/service_error.h"
#include "server/nfe/xml_document.h"
#include "tests/server/nfe_test_support.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace server::nfe;

// Keys whose check digit was worked out by hand and by an independent script; among them
// rests of 0 and 1, whose digit is 0.
TEST(AccessKey, CheckDigitOfKnownKeys) {
    const char* keys[] = {
        "35261247352186000101550010000001231123456780",  // rest 0
        "08312402344834782450400088387371678684335320",  // rest 0
        "01540486844318024332536593687780063943699190",  // rest 1
        "52601815908301661318609139099603082462819488", "21993518190937865797543231948757491186252767",
        "01895559797114710497465075291703423667127682", "42684656321223307924402685995289078666617604",
    };
    for (std::string_view key : keys) {
        // The function takes the 43 digits before the check digit; the 44th character, less '0',
        // is the expected result.
        EXPECT_EQ(accessKeyCheckDigit(key.substr(0, 43)), key[43] - '0') << key;
        EXPECT_TRUE(isValidAccessKey(key)) << key;
        std::string wrong(key);
        // Adds one modulo 10, so a 9 becomes 0 and the key keeps 44 digits. Only the check digit
        // is wrong: the first key ends in 1 instead of 0.
        wrong[43] = static_cast<char>('0' + (key[43] - '0' + 1) % 10);
        EXPECT_FALSE(isValidAccessKey(wrong)) << wrong;
    }
    EXPECT_THROW(accessKeyCheckDigit("123"), std::invalid_argument);
    // This text has the right length of 43, so it is refused for the letter, while "123" above is
    // refused for its length.
    EXPECT_THROW(accessKeyCheckDigit(std::string(42, '1') + "x"), std::invalid_argument);
}

TEST(AccessKey, PartsInTheirPlaces) {
    const std::string key = accessKey({35, 2026, 12, "47352186000101", 55, 1, 123, 1, "12345678"});
    // The key reads 35, 2612, 47352186000101, 55, 001, 000000123, 1, 12345678 and the check digit
    // 0. Year and month shrink to four digits, and series and number are padded with zeros to
    // three and nine.
    EXPECT_EQ(key, "35261247352186000101550010000001231123456780");
    // A part that does not fit its width is refused, since it would shift all that follows it: a
    // CNPJ of 13 digits, then a series of four digits and a number of ten.
    EXPECT_THROW(accessKey({35, 2026, 12, "4735218600010", 55, 1, 123, 1, "12345678"}), std::invalid_argument);
    EXPECT_THROW(accessKey({35, 2026, 12, "47352186000101", 55, 1000, 123, 1, "12345678"}), std::invalid_argument);
    EXPECT_THROW(accessKey({35, 2026, 12, "47352186000101", 55, 1, 1000000000, 1, "12345678"}), std::invalid_argument);
}

TEST(LayoutText, OneLineOfTheLayoutsCharactersOrAClearRefusal) {
    struct Case {
        // A case with a `refusal` must throw, and its `out` is not looked at; the others must give
        // `out`.
        std::string_view in, out, refusal;
    };
    // Runs of blanks, tabs, line breaks and no-break spaces become one space, the ends are
    // trimmed, and typographic dashes, quotes and ellipses become ASCII. Markup characters pass
    // unchanged here, because escaping belongs to writing the document. In "a\x01z" the z ends the
    // hexadecimal escape, as it is not a hexadecimal digit.
    const Case cases[] = {
        {"  Café\n\t– moído  ", "Café - moído", ""},
        {"“aspas” ‘simples’ — fim…", "\"aspas\" 'simples' - fim...", ""},
        {"a\u00A0\u00A0b", "a b", ""},
        {"São & <Paulo> \"x\" 'y' ÿ", "São & <Paulo> \"x\" 'y' ÿ", ""},
        {"上海 Oriental", "", "\"上\" (U+4E0A), que a NF-e não aceita"},
        {"a\x01z", "", "(U+0001), que a NF-e não aceita"},
        {"a\x7fz", "", "(U+007F)"},
        {"\xff", "", "não é um texto UTF-8 válido"},
        {" \n ", "", "está vazio"},
        {"abcdefg", "", "tem 7 caracteres; a NF-e aceita até 6"},
    };
    for (const Case& c : cases) {
        if (c.refusal.empty()) {
            EXPECT_EQ(layoutText(c.in, 1, 60, "O nome"), c.out) << c.in;
            continue;
        }
        try {
            // The limit of 6 makes the seven letters of "abcdefg" one too many. "上海 Oriental" is
            // over it too, yet the message expected is the one about the character, so that check
            // has to win over the length.
            layoutText(c.in, 1, 6, "O nome");
            ADD_FAILURE() << "accepted: " << c.in;
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            // The caller's name for the field opens the message, so the user can tell which text
            // was refused.
            EXPECT_TRUE(std::string(e.what()).starts_with("O nome")) << e.what();
        }
    }
}

TEST(LayoutText, CentsWithTwoDecimals) {
    EXPECT_EQ(centsText(0), "0.00");
    EXPECT_EQ(centsText(5), "0.05");
    // This amount does not fit in 32 bits, so the conversion has to work in a wider integer.
    EXPECT_EQ(centsText(12345678913), "123456789.13");
}

TEST(Shipment, StateAndPlaceFromTheInvoicesText) {
    // The state is taken from after a dash or slash or from parentheses, and its mark is removed
    // from the place while the text after it stays: "(PR), berço 5" leaves "berço 5" without the
    // comma. Hyphens inside "soak-c1-5" are not taken for the separator.
    const struct {
        std::string_view text, state, place;
    } cases[] = {
        {"Porto de Santos – SP", "SP", "Porto de Santos"},
        {"Aeroporto Internacional de Guarulhos - SP", "SP", "Aeroporto Internacional de Guarulhos"},
        {"Santos/SP", "SP", "Santos"},
        {"Porto de Paranaguá (PR), berço 5", "PR", "Porto de Paranaguá berço 5"},
        {"Porto de Santos - SP soak-c1-5", "SP", "Porto de Santos soak-c1-5"},
        {"Porto de Rio Grande - RS.", "RS", "Porto de Rio Grande"},
    };
    for (const auto& c : cases) {
        const server::Shipment s = server::shipmentOf(c.text);
        EXPECT_EQ(s.state, c.state) << c.text;
        EXPECT_EQ(s.place, c.place) << c.text;
    }
    // Each of these lacks something: a state, a place before it, a code that exists, a separator,
    // or an end right after the two letters. All get the same message.
    for (std::string_view refused :
         {"", "Porto de Santos", "- SP", "Porto de Itajaí – XX", "Porto de Santos SP", "Santos/SPX"}) {
        try {
            server::shipmentOf(refused);
            ADD_FAILURE() << "accepted: " << refused;
        } catch (const server::ServiceError& e) {
            EXPECT_NE(std::string(e.what()).find("não traz a UF de saída do país"), std::string::npos) << e.what();
        }
    }
}

// A complete note that the tests vary in one respect at a time, so a different result can be put
// down to that change. The environment is left at its default, which comes out as tpAmb 2. Person
// gives a note that buildNFeXml refuses.
Note sampleNote(RecipientKind kind) {
    Note n;
    n.stateCode = 35;
    n.randomCode = "12345678";
    n.series = 1;
    n.number = 42;
    n.year = 2026;
    n.month = 12;
    n.day = 18;
    n.issueTime = "10:00:00-03:00";
    // The values go by position and most are strings, so two exchanged neighbours would still
    // compile.
    n.issuer = {"47352186000101",
                "Exportadora Ipê & Filhos <S.A.>",
                "110042490114",
                "3",
                {"Av. Paulista – 15º andar", "1842", "", "Bela Vista", "3550308", "São Paulo", "SP", "01310200", "1058",
                 "Brasil"}};
    n.recipient.kind = kind;
    // Accents, an ampersand, angle brackets and quotes together show whether a text is escaped
    // exactly once.
    n.recipient.name = "Müller & Söhne <Import> \"GmbH\"";
    if (kind == RecipientKind::Foreign) {
        // The blanks are deliberate: the document must carry the identification as DE813456789.
        n.recipient.id = "DE 813 456 789";
        n.recipient.address = {"Am Sandtorkai", "54", "", "HafenCity", "9999999",
                               "EXTERIOR",      "EX", "", "230",       "Alemanha"};
    } else {
        n.recipient.id = kind == RecipientKind::Company ? "11222333000181" : "52998224725";
        if (kind == RecipientKind::Company) n.recipient.stateInscription = "633007553114";
        n.recipient.address = {"Rua A",  "1",  "Sala 2",   "Centro", "3548500",
                               "Santos", "SP", "11060003", "1058",   "Brasil"};
    }
    // The cents, 57750 and 1, add up to 57751, which the total must show as 577.51. The two CFOPs
    // differ so that the mapping for domestic clients can be seen on both.
    n.items = {{"0100100001", "Café arábica – saca 60 kg", "09011110", "7102", "SC", 57750},
               {"0200100001", "Açúcar VHP \"tipo A\" & <B>", "17011400", "7101", "TON", 1}};
    // The empty message in the middle must leave no trace: the other two are joined by a single "
    // | ".
    n.messages = {"Exportação imune do ICMS – art. 155, § 2º, X, \"a\"", "", "Nota <b>&</b> fim"};
    n.shipmentState = "SP";
    n.shipmentPlace = "Porto de Santos";
    return n;
}

// The text of the first node an XPath (prefix n: the NF-e namespace) finds, or "(none)".
std::string textAt(xmlDoc* doc, const char* path) {
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc), xmlXPathFreeContext);
    // In XPath 1.0 a name without prefix matches only elements in no namespace, so without this
    // registration the paths would find nothing in a note.
    xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>("n"), reinterpret_cast<const xmlChar*>(kNFeNamespace));
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>
        found(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), ctx.get()), xmlXPathFreeObject);
    // The order matters: an expression that cannot be evaluated gives null, and a result may have
    // no node set, so both are tested before the count is read.
    if (!found || !found->nodesetval || found->nodesetval->nodeNr == 0) return "(none)";
    // libxml2 returns an allocated copy that the caller must release with xmlFree, so it is copied
    // into the string first.
    xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
    std::string out(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return out;
}

TEST(NFeXml, EachRecipientSignsIntoASchemaValidNoteWithItsTextsIntact) {
    const struct {
        RecipientKind kind;
        const char* idPath;
        const char* id;
    } cases[] = {
        {RecipientKind::Foreign, "//n:dest/n:idEstrangeiro", "DE813456789"},
        {RecipientKind::Company, "//n:dest/n:CNPJ", "11222333000181"},
    };
    for (const auto& c : cases) {
        // Follows a note all the way: built, signed, checked against the schema and the
        // certificate, then parsed again. The texts are compared after parsing, so escaping and
        // unescaping must cancel out.
        const BuiltNFe built = buildNFeXml(sampleNote(c.kind));
        EXPECT_TRUE(isValidAccessKey(built.accessKey)) << built.accessKey;
        const std::string signedXml = signInfNFe(built.xml, nfetest::testCertificate());
        EXPECT_TRUE(nfetest::isValidNFe(signedXml)) << signedXml;
        const auto check = verifyNFeSignature(signedXml, nfetest::testCertificate());
        EXPECT_TRUE(check.valid) << check.problem;

        const XmlDocument doc = parseXml(signedXml);
        // The Id is the 44-digit access key with "NFe" before it, and the signature's reference
        // points to it.
        EXPECT_EQ(textAt(doc.get(), "/n:NFe/n:infNFe/@Id"), "NFe" + built.accessKey);
        EXPECT_EQ(textAt(doc.get(), c.idPath), c.id);
        // In homologation the recipient's name is the authority's fixed text; in production
        // the client's own.
        EXPECT_EQ(textAt(doc.get(), "//n:dest/n:xNome"), kHomologationRecipient);
        EXPECT_EQ(textAt(doc.get(), "//n:emit/n:enderEmit/n:xLgr"), "Av. Paulista - 15º andar");
        EXPECT_EQ(textAt(doc.get(), "//n:det[@nItem='2']/n:prod/n:xProd"), "Açúcar VHP \"tipo A\" & <B>");
        EXPECT_EQ(textAt(doc.get(), "//n:infAdic/n:infCpl"),
                  "Exportação imune do ICMS - art. 155, § 2º, X, \"a\" | Nota <b>&</b> fim");
        EXPECT_EQ(textAt(doc.get(), "//n:det[@nItem='1']/n:prod/n:vProd"), "577.50");
        EXPECT_EQ(textAt(doc.get(), "//n:det[@nItem='1']/n:prod/n:qCom"), "1");
        EXPECT_EQ(textAt(doc.get(), "//n:total/n:ICMSTot/n:vNF"), "577.51");
        // substr(43) is the last of the 44 digits, so the check digit in the ide has to agree with
        // the one in the key.
        EXPECT_EQ(textAt(doc.get(), "//n:ide/n:cDV"), built.accessKey.substr(43));
        EXPECT_EQ(textAt(doc.get(), "//n:ide/n:tpAmb"), "2");
        // Metacharacters are escaped in the document, not pasted.
        Note production = sampleNote(c.kind);
        production.production = true;
        const std::string productionXml = buildNFeXml(production).xml;
        // Searches the raw text instead of the parsed one, where correct escaping can no longer be
        // seen. Quotes need no escape in element text, so they stay as they are.
        EXPECT_NE(productionXml.find("<xNome>Müller &amp; Söhne &lt;Import&gt; \"GmbH\"</xNome>"), std::string::npos);
        EXPECT_EQ(productionXml.find("<Import>"), std::string::npos);
    }
}

// A note made in contingency says so in its key and its ide (tpEmis, dhCont, xJust), and
// stays valid against the schema.
TEST(NFeXml, AContingencyNoteCarriesItsEmissionTypeStartAndJustification) {
    Note n = sampleNote(RecipientKind::Foreign);
    n.emissionType = 6;
    n.contingencyStart = "2026-12-18T08:00:00-03:00";
    n.contingencyReason = "Autorizador da UF fora do ar – sem previsão";
    const BuiltNFe built = buildNFeXml(n);
    // The parts before it take 2, 4, 14, 2, 3 and 9 digits, 34 in all, so index 34 holds the
    // emission type.
    EXPECT_EQ(built.accessKey[34], '6') << built.accessKey;
    EXPECT_TRUE(isValidAccessKey(built.accessKey));
    const std::string signedXml = signInfNFe(built.xml, nfetest::testCertificate());
    EXPECT_TRUE(nfetest::isValidNFe(signedXml)) << signedXml;
    const XmlDocument doc = parseXml(signedXml);
    EXPECT_EQ(textAt(doc.get(), "//n:ide/n:tpEmis"), "6");
    EXPECT_EQ(textAt(doc.get(), "//n:ide/n:dhCont"), "2026-12-18T08:00:00-03:00");
    EXPECT_EQ(textAt(doc.get(), "//n:ide/n:xJust"), "Autorizador da UF fora do ar - sem previsão");
    EXPECT_EQ(textAt(doc.get(), "//n:ide/n:cDV"), built.accessKey.substr(43));

    // An ordinary note must not carry the contingency fields at all. The parsed document is a
    // temporary that lives until the end of the full expression, so the pointer from get() is
    // still good inside textAt.
    EXPECT_EQ(textAt(parseXml(buildNFeXml(sampleNote(RecipientKind::Foreign)).xml).get(), "//n:ide/n:dhCont"), "(none)");
    // Twelve characters are too few for a justification, and buildNFeXml itself refuses them,
    // before there is anything to sign.
    n.contingencyReason = "curta demais";
    EXPECT_THROW(buildNFeXml(n), LayoutError);
}

TEST(NFeXml, TheRecipientDecidesTheOperation) {
    // Varies only the state and the inscription of a valid company, so the differences in the
    // table below follow from these two.
    const auto company = [](const char* state, const char* inscription) {
        Note n = sampleNote(RecipientKind::Company);
        n.recipient.address.state = state;
        n.recipient.stateInscription = inscription;
        return n;
    };
    const struct {
        // The expected values follow the client's place. The first item is stored with 7102, which
        // stays so abroad, becomes 5502 in the issuer's state and 6502 in another; 7101 becomes
        // 5501 and 6501 likewise. A client with an inscription gets indIEDest 1 and an IE,
        // "ISENTO" gives 2 without one, and a foreign client gives 9. Only the note to a client
        // abroad names the place of export.
        const char* name;
        Note note;
        const char *natOp, *idDest, *cfop1, *cfop2, *indIEDest, *ie, *exportPlace;
    } cases[] = {
        {"abroad", sampleNote(RecipientKind::Foreign), "Exportação de mercadorias", "3", "7102", "7101", "9", "(none)",
         "Porto de Santos"},
        {"company in the issuer's state", company("SP", "633007553114"), "Remessa com fim específico de exportação",
         "1", "5502", "5501", "1", "633007553114", "(none)"},
        {"company in another state", company("RJ", "81281554"), "Remessa com fim específico de exportação", "2", "6502",
         "6501", "1", "81281554", "(none)"},
        {"exempt company", company("PR", "ISENTO"), "Remessa com fim específico de exportação", "2", "6502", "6501",
         "2", "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to the failures reported inside this pass of the loop.
        SCOPED_TRACE(c.name);
        const std::string signedXml = signInfNFe(buildNFeXml(c.note).xml, nfetest::testCertificate());
        EXPECT_TRUE(nfetest::isValidNFe(signedXml)) << signedXml;
        const XmlDocument doc = parseXml(signedXml);
        EXPECT_EQ(textAt(doc.get(), "//n:ide/n:natOp"), c.natOp);
        EXPECT_EQ(textAt(doc.get(), "//n:ide/n:idDest"), c.idDest);
        EXPECT_EQ(textAt(doc.get(), "//n:det[@nItem='1']/n:prod/n:CFOP"), c.cfop1);
        EXPECT_EQ(textAt(doc.get(), "//n:det[@nItem='2']/n:prod/n:CFOP"), c.cfop2);
        EXPECT_EQ(textAt(doc.get(), "//n:dest/n:indIEDest"), c.indIEDest);
        EXPECT_EQ(textAt(doc.get(), "//n:dest/n:IE"), c.ie);
        EXPECT_EQ(textAt(doc.get(), "//n:exporta/n:xLocExporta"), c.exportPlace);
        EXPECT_EQ(textAt(doc.get(), "//n:dest/n:enderDest/n:cPais"), c.note.recipient.address.countryCode);
    }

    Note otherCfop = company("SP", "633007553114");
    // The code begins with 7 like the other export codes but has no domestic counterpart, so a
    // note to a company cannot be made from it.
    otherCfop.items[0].cfop = "7105";
    // Here the whole message is compared, not a fragment. The refusals are std::string, so
    // EXPECT_EQ compares characters with what() and not two pointers; equal tuple types are also
    // what lets the braced list be looped over.
    for (const auto& [name, note, refusal] :
         {std::tuple{"person", sampleNote(RecipientKind::Person),
                     std::string("O cliente é pessoa física (CPF): uma Nota Fiscal de exportação vai a um cliente no "
                                 "exterior ou a uma empresa (CNPJ) que exporta, nunca a uma pessoa física.")},
          std::tuple{"inscription", company("SP", "1"),
                     std::string("A inscrição estadual do cliente (\"1\") não tem de 2 a 14 dígitos.")},
          std::tuple{"CFOP without a domestic remittance", otherCfop,
                     std::string("O CFOP do produto 0100100001 (\"7105\") não tem remessa com fim específico de "
                                 "exportação: cadastre 7101 (produção do estabelecimento) ou 7102 (mercadoria "
                                 "adquirida de terceiros).")}}) {
        try {
            buildNFeXml(note);
            ADD_FAILURE() << name << " accepted";
        } catch (const LayoutError& e) {
            EXPECT_EQ(e.what(), refusal) << name;
        }
    }
}

TEST(NFeXml, ProductionAndTheValuesTheLayoutRefuses) {
    Note production = sampleNote(RecipientKind::Foreign);
    production.production = true;
    EXPECT_NE(buildNFeXml(production).xml.find("<tpAmb>1</tpAmb>"), std::string::npos);

    const struct {
        const char* name;
        // Spoils one field of an otherwise valid note. A plain function pointer is enough, because
        // the lambdas capture nothing.
        void (*spoil)(Note&);
        const char* refusal;
    } cases[] = {
        {"NCM", [](Note& n) { n.items[1].ncm = "1701"; }, "O NCM do produto 0200100001"},
        {"CFOP", [](Note& n) { n.items[0].cfop = "5102"; }, "não é um CFOP de exportação (7xxx)"},
        {"foreign id", [](Note& n) { n.recipient.id = "AB 1"; }, "identificação do cliente estrangeiro"},
        {"name", [](Note& n) { n.recipient.name = std::string(61, 'x'); }, "O nome do cliente tem 61 caracteres"},
        {"ideograms", [](Note& n) { n.recipient.name = "上海 Grain"; }, "O nome do cliente tem o caractere \"上\""},
        {"municipality", [](Note& n) { n.issuer.address.municipalityCode = "0001"; }, "não tem 7 dígitos"},
        {"regime", [](Note& n) { n.issuer.taxRegime = ""; }, "regime tributário"},
        {"number", [](Note& n) { n.number = 1000000000; }, "passa de 9 dígitos"},
        {"negative", [](Note& n) { n.items[0].cents = -1; }, "valor negativo"},
    };
    for (const auto& c : cases) {
        // A fresh note for each case keeps the spoiled values from piling up, so the refusal
        // belongs to the one field changed. The name of 61 characters is a single character over,
        // and the number has ten digits where nine fit.
        Note n = sampleNote(RecipientKind::Foreign);
        c.spoil(n);
        try {
            buildNFeXml(n);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

}  // namespace
