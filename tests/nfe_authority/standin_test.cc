// The stand-in authorizer as a client meets it over HTTPS: authorization at
// once and by receipt, its rules, events and voiding, its base across a
// restart, the client certificate it requires, and each fault mode.
#include "tests/nfe_authority/standin_fixture.h"

#include "server/nfe/self_signed_certificate.h"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>

namespace standintest {
namespace {

using namespace standin;

// Service names as call() takes them; the services= setting of the fault modes uses the same
// spelling.
constexpr const char* kAuthorization = "NFeAutorizacao4";
constexpr const char* kReceipt = "NFeRetAutorizacao4";
constexpr const char* kConsultation = "NFeConsultaProtocolo4";
constexpr const char* kStatus = "NFeStatusServico4";
constexpr const char* kEvent = "NFeRecepcaoEvento4";
constexpr const char* kVoiding = "NFeInutilizacao4";

class Standin : public StandinTest {
protected:
    // Series, environment and recipient keep their defaults, so notes built here differ by number
    // alone. Tests that send several notes give each its own number unless they are after a
    // duplicate.
    NoteFields fields(std::int64_t number) const {
        NoteFields s;
        s.cnpj = companyA().cnpj;
        s.number = number;
        return s;
    }
    // Sends one note in a synchronous lot; the protNFe's infProt.
    Ret authorize(const SignedNote& note, const Company& from) {
        Ret ret;
        // EXPECT and not ASSERT in these helpers: a fatal gtest assertion returns without a value,
        // which does not compile in a function that returns a Ret. After a failure the caller goes
        // on with whatever ret holds.
        EXPECT_TRUE(answered(client(from)->call(kAuthorization, authorizationLot(note.xml, true)),
                             "retEnviNFe_v4.00.xsd", ret));
        return ret;
    }
    // Asks as companyA whoever sent the note, so a test can check the base after a lot sent by
    // companyB too.
    Ret consult(const std::string& key) {
        Ret ret;
        EXPECT_TRUE(answered(client(companyA())->call(kConsultation, keyQuery(key)), "retConsSitNFe_v4.00.xsd", ret));
        return ret;
    }
    // The schema is a parameter because the answers to a cancellation, to a correction letter and
    // to an event outside the layout are each checked against a different one.
    Ret sendEvent(const std::string& event, const std::string& schema) {
        Ret ret;
        EXPECT_TRUE(answered(client(companyA())->call(kEvent, event), schema, ret));
        return ret;
    }
};

TEST_F(Standin, AuthorizesASignedNoteAtOnceAndKeepsItAcrossARestart) {
    Ret status;
    ASSERT_TRUE(answered(client(companyA())->call(kStatus, statusQuery()), "retConsStatServ_v4.00.xsd", status));
    EXPECT_EQ(status.cStat(), "107");

    const SignedNote note = signedNote(fields(101), companyA().signer);
    const Ret lot = authorize(note, companyA());
    // The status comes at two levels: 104 is for the lot, while the note's own result stands
    // inside protNFe.
    EXPECT_EQ(lot.cStat(), "104");
    // Comparing with a whole vector also checks the count: one note sent, exactly one protNFe
    // back.
    ASSERT_EQ(innerStatuses(lot, "protNFe"), std::vector<std::string>{"100"}) << lot.xml;
    const std::string protocol = lot.text("nProt");
    EXPECT_TRUE(std::regex_match(protocol, std::regex("[0-9]{15}"))) << protocol;
    EXPECT_EQ(lot.text("chNFe"), note.key);
    // Ret is used here only to read the note's own DigestValue. The protocol must repeat it, which
    // ties the authorization to the content that was signed.
    EXPECT_EQ(lot.text("digVal"), Ret{note.xml}.text("DigestValue"));

    EXPECT_EQ(consult(note.key).cStat(), "100");
    EXPECT_EQ(consult(note.key).text("nProt"), protocol);
    const std::string base = dump();
    // The match includes the quotes and the space after the colon, so a change in how the dump is
    // laid out breaks this test and the cancellation test's last look at the base.
    EXPECT_NE(base.find("\"chNFe\": \"" + note.key + "\""), std::string::npos) << base;
    EXPECT_NE(base.find("\"nProt\": \"" + protocol + "\""), std::string::npos) << base;

    // A new process on the same base knows the note: the same key again is a
    // duplicate that names the first protocol, and new protocols do not repeat
    // old ones.
    start();
    EXPECT_EQ(consult(note.key).text("nProt"), protocol);
    const Ret again = authorize(note, companyA());
    ASSERT_EQ(innerStatuses(again, "protNFe"), std::vector<std::string>{"204"});
    // The text is matched only up to "[dhAut: ", because the time that follows differs from run to
    // run.
    EXPECT_NE(again.xml.find("Duplicidade de NF-e [nProt:" + protocol + "][dhAut: "), std::string::npos) << again.xml;
    const Ret next = authorize(signedNote(fields(102), companyA().signer), companyA());
    ASSERT_EQ(innerStatuses(next, "protNFe"), std::vector<std::string>{"100"});
    EXPECT_NE(next.text("nProt"), protocol);
}

TEST_F(Standin, SameNumberWithAnotherKeyIsADuplicateNamingTheAuthorizedKey) {
    const SignedNote first = signedNote(fields(7), companyA().signer);
    const std::string protocol = authorize(first, companyA()).text("nProt");
    NoteFields other = fields(7);
    // The random code is part of the access key, so this alone gives a new key while issuer,
    // series and number stay those of the first note.
    other.randomCode = "87654321";
    const Ret ret = authorize(signedNote(other, companyA().signer), companyA());
    ASSERT_EQ(innerStatuses(ret, "protNFe"), std::vector<std::string>{"539"});
    EXPECT_NE(ret.xml.find("[chNFe: " + first.key + "][nProt:" + protocol + "]"), std::string::npos) << ret.xml;
    // Building the note a second time yields the same key, since the key takes only the year and
    // month from the issue time. 217 shows that the refused note was not stored in place of the
    // first.
    EXPECT_EQ(consult(signedNote(other, companyA().signer).key).cStat(), "217");
}

TEST_F(Standin, RefusesNotesByItsRules) {
    // One way of spoiling a good note, with the status it must get. change edits the fields before
    // signing; the flags act on the signing, the sending and the signed text.
    struct Case {
        const char* what;
        std::function<void(NoteFields&)> change;
        // The three booleans in each row below follow this order: signed by B, sent by B, altered
        // after signing.
        bool signedByB = false, sentByB = false, alteredAfterSigning = false;
        const char* status;
    };
    // Each row departs from a valid note in one respect, so the status can come from that rule
    // alone. The two dates lie 172800 seconds ahead and 3456000 seconds back.
    const Case cases[] = {
        {"recipient's name in homologation", [](NoteFields& s) { s.recipientName = "Müller Import GmbH"; }, false,
         false, false, "598"},
        {"production note to homologation", [](NoteFields& s) { s.environment = "1"; }, false, false, false, "252"},
        {"issued two days ahead", [](NoteFields& s) { s.issued = std::time(nullptr) + 2L * 86400; }, false, false,
         false, "703"},
        {"issued forty days ago", [](NoteFields& s) { s.issued = std::time(nullptr) - 40L * 86400; }, false, false,
         false, "228"},
        {"signed by another company", [](NoteFields&) {}, true, false, false, "213"},
        {"sent with another company's certificate", [](NoteFields&) {}, false, true, false, "213"},
        {"changed after signing", [](NoteFields&) {}, false, false, true, "297"},
    };
    std::int64_t number = 300;
    for (const Case& c : cases) {
        // The number is raised before use, so the seven cases take 301 to 307 and none can be
        // answered as a duplicate of another.
        NoteFields s = fields(++number);
        c.change(s);
        SignedNote note = signedNote(s, c.signedByB ? companyB().signer : companyA().signer);
        // "Porto de Santos" is 15 bytes long. The swap leaves the XML well formed and the key
        // intact but makes the signed digest stale, which is what 297 must report.
        if (c.alteredAfterSigning) note.xml.replace(note.xml.find("Porto de Santos"), 15, "Porto de Itajaí");
        const Ret ret = authorize(note, c.sentByB ? companyB() : companyA());
        EXPECT_EQ(innerStatuses(ret, "protNFe"), std::vector<std::string>{c.status}) << c.what << "\n" << ret.xml;
        EXPECT_EQ(consult(note.key).cStat(), "217") << c.what << ": a refused note is not in the base";
    }
}

TEST_F(Standin, RefusesAKeyThatDoesNotMatchItsFieldsAndALotOutsideItsSchema) {
    SignedNote note = signedNote(fields(55), companyA().signer);
    // Another number in nNF than the key carries, signed as it stands.
    std::string xml = note.xml;
    // The pattern is 13 bytes long: 5 for the opening tag, 2 for the number and 6 for the closing
    // tag.
    xml.replace(xml.find("<nNF>55</nNF>"), 13, "<nNF>56</nNF>");
    const std::size_t signature = xml.find("<Signature");
    // The old signature is cut off and the changed element signed again. Without that the altered
    // text would fail the signature check, and the mismatch between key and nNF would not be what
    // is tested.
    xml = signPart(xml.substr(0, signature) + "</NFe>", "infNFe", companyA().signer);
    EXPECT_EQ(innerStatuses(authorize({note.key, xml}, companyA()), "protNFe"), std::vector<std::string>{"502"});

    // Cutting at the signature drops the closing tag as well, so it is put back; the lot stays
    // well formed and lacks only the signature.
    const std::string unsignedNote = note.xml.substr(0, note.xml.find("<Signature")) + "</NFe>";
    Ret ret;
    ASSERT_TRUE(answered(client(companyA())->call(kAuthorization, authorizationLot(unsignedNote, true)),
                         "retEnviNFe_v4.00.xsd", ret));
    EXPECT_EQ(ret.cStat(), "225");
    // A lot refused by its schema is answered as a whole, so no note gets a result of its own.
    EXPECT_TRUE(innerStatuses(ret, "protNFe").empty());
}

TEST_F(Standin, AnswersAnAsynchronousLotBy103Then105Then104) {
    // Two polls are to be answered "still processing" before the result is given.
    control("receipt_polls=2\n");
    const SignedNote note = signedNote(fields(900), companyA().signer);
    Ret lot;
    ASSERT_TRUE(answered(client(companyA())->call(kAuthorization, authorizationLot(note.xml, false)),
                         "retEnviNFe_v4.00.xsd", lot));
    ASSERT_EQ(lot.cStat(), "103");
    const std::string receipt = lot.text("nRec");
    std::vector<std::string> polls;
    Ret last;
    // With receipt_polls=2 the first and second queries give 105 and the third gives 104, so last
    // ends up holding the note's result for the checks below.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(answered(client(companyA())->call(kReceipt, receiptQuery(receipt)), "retConsReciNFe_v4.00.xsd", last));
        polls.push_back(last.cStat());
    }
    EXPECT_EQ(polls, (std::vector<std::string>{"105", "105", "104"}));
    EXPECT_EQ(innerStatuses(last, "protNFe"), std::vector<std::string>{"100"});
    // The protocol handed out by receipt must be the one the base keeps for the note.
    EXPECT_EQ(last.text("nProt"), consult(note.key).text("nProt"));

    // async: a lot that asks to be answered at once gets a receipt too.
    control("mode=async\nreceipt_polls=0\n");
    // This lot carries indSinc 1 and still gets 103. With receipt_polls=0 its first query already
    // gives 104.
    Ret forced;
    ASSERT_TRUE(answered(
        client(companyA())->call(kAuthorization, authorizationLot(signedNote(fields(901), companyA().signer).xml, true)),
        "retEnviNFe_v4.00.xsd", forced));
    EXPECT_EQ(forced.cStat(), "103");
    ASSERT_TRUE(answered(client(companyA())->call(kReceipt, receiptQuery(forced.text("nRec"))),
                         "retConsReciNFe_v4.00.xsd", last));
    EXPECT_EQ(last.cStat(), "104");
    // A receipt number that this test was not given must be answered 106, not 105, or a client
    // would go on polling for it.
    ASSERT_TRUE(answered(client(companyA())->call(kReceipt, receiptQuery("351000000009999")),
                         "retConsReciNFe_v4.00.xsd", last));
    EXPECT_EQ(last.cStat(), "106");
}

TEST_F(Standin, CancelsOnceWithinTheDeadline) {
    const SignedNote note = signedNote(fields(20), companyA().signer);
    const std::string protocol = authorize(note, companyA()).text("nProt");
    const std::string justification = "Pedido cancelado pelo importador";
    const char* schema = "retEnvEventoCancNFe_v1.00.xsd";
    // A wrong protocol comes first: it is refused with 222 and must leave the note as it was, or
    // the proper cancellation after it could not get 135.
    EXPECT_EQ(innerStatuses(sendEvent(cancellation(note.key, "135999999999999", justification, companyA().signer), schema),
                            "retEvento"),
              std::vector<std::string>{"222"});
    const Ret ok = sendEvent(cancellation(note.key, protocol, justification, companyA().signer), schema);
    // As with notes, the lot of events has a status of its own, 128, apart from the event's 135.
    EXPECT_EQ(ok.cStat(), "128");
    EXPECT_EQ(innerStatuses(ok, "retEvento"), std::vector<std::string>{"135"});
    EXPECT_TRUE(std::regex_match(ok.text("nProt"), std::regex("[0-9]{15}")));
    // The consultation lists the registered event, valid against its answer's schema; a
    // restarted stand-in still does.
    for (int run = 0; run < 2; ++run) {
        const Ret consulted = consult(note.key);
        EXPECT_EQ(consulted.cStat(), "101");
        EXPECT_EQ(innerStatuses(consulted, "procEventoNFe"), std::vector<std::string>{"135"}) << consulted.xml;
        // The searches below start from this position because the note's own protocol also stands
        // in an nProt; the one wanted is the event's.
        const std::size_t event = consulted.xml.find("<procEventoNFe");
        ASSERT_NE(event, std::string::npos);
        EXPECT_NE(consulted.xml.find("<nProt>" + ok.text("nProt") + "</nProt>", event), std::string::npos);
        EXPECT_NE(consulted.xml.find("<xJust>" + justification + "</xJust>", event), std::string::npos);
        // Restarting at the end of each pass makes the second pass read the event back from the
        // base. The repeated cancellation below then meets a restarted process too.
        start();
    }
    EXPECT_EQ(innerStatuses(sendEvent(cancellation(note.key, protocol, justification, companyA().signer), schema),
                            "retEvento"),
              std::vector<std::string>{"573"});
    EXPECT_NE(dump().find("\"situacao\": \"cancelada\""), std::string::npos);

    // Past the deadline by the stand-in's clock (a day and an hour later).
    const SignedNote late = signedNote(fields(21), companyA().signer);
    // The note is authorized before the clock is moved, so that its authorization lies 25 hours
    // back when the cancellation arrives.
    const std::string lateProtocol = authorize(late, companyA()).text("nProt");
    control("clock_offset_s=90000\n");
    EXPECT_EQ(innerStatuses(sendEvent(cancellation(late.key, lateProtocol, justification, companyA().signer,
                                                   std::time(nullptr) + 90000),
                                      schema),
                            "retEvento"),
              std::vector<std::string>{"501"});
    // A cancellation that came too late leaves the note authorized.
    EXPECT_EQ(consult(late.key).cStat(), "100");
}

TEST_F(Standin, CorrectionLettersRunFrom1To20InSequence) {
    const SignedNote note = signedNote(fields(30), companyA().signer);
    authorize(note, companyA());
    const char* schema = "retEnvCCe_v1.00.xsd";
    const std::string text = "Corrige o endereço do destinatário para Hafenstraße 14";
    // Letter 2 before letter 1 is refused with 594 and must not count: the loop below still starts
    // at 1 and expects each letter to be registered.
    EXPECT_EQ(innerStatuses(sendEvent(correctionLetter(note.key, 2, text, companyA().signer), schema), "retEvento"),
              std::vector<std::string>{"594"});
    // ASSERT stops at the first refusal, since each later letter depends on the one before it; the
    // streamed sequence tells which one failed.
    for (int sequence = 1; sequence <= 20; ++sequence)
        ASSERT_EQ(innerStatuses(sendEvent(correctionLetter(note.key, sequence, text, companyA().signer), schema),
                                "retEvento"),
                  std::vector<std::string>{"135"})
            << sequence;
    // Sequence 20 is within the range but already registered, so it is a duplicate and not a gap.
    EXPECT_EQ(innerStatuses(sendEvent(correctionLetter(note.key, 20, text, companyA().signer), schema), "retEvento"),
              std::vector<std::string>{"573"});
    // The 21st is outside the layout itself.
    EXPECT_EQ(sendEvent(correctionLetter(note.key, 21, text, companyA().signer), "retEnvEvento_v1.00.xsd").cStat(),
              "215");
    // A letter on a note the base does not know, and on a cancelled one.
    EXPECT_EQ(innerStatuses(sendEvent(correctionLetter(signedNote(fields(31), companyA().signer).key, 1, text,
                                                       companyA().signer),
                                      schema),
                            "retEvento"),
              std::vector<std::string>{"494"});
    // The note has to be authorized and then cancelled before the letter is sent. With either step
    // failing, the letter would get a status other than 580.
    const SignedNote cancelled = signedNote(fields(32), companyA().signer);
    const std::string protocol = authorize(cancelled, companyA()).text("nProt");
    sendEvent(cancellation(cancelled.key, protocol, "Pedido cancelado pelo importador", companyA().signer),
              "retEnvEventoCancNFe_v1.00.xsd");
    EXPECT_EQ(innerStatuses(sendEvent(correctionLetter(cancelled.key, 1, text, companyA().signer), schema), "retEvento"),
              std::vector<std::string>{"580"});
}

TEST_F(Standin, VoidsRangesThatNoNoteUses) {
    // Number 50 is taken first so that the range 49 to 51 below has a used number in its middle.
    authorize(signedNote(fields(50), companyA().signer), companyA());
    // Voids in series 1, the series that fields() leaves on the notes, so ranges and notes compete
    // for the same numbers.
    auto voiding = [&](std::int64_t first, std::int64_t last) {
        Ret ret;
        EXPECT_TRUE(
            answered(client(companyA())->call(kVoiding, voidingRequest(companyA().cnpj, 1, first, last, companyA().signer)),
                     "retInutNFe_v4.00.xsd", ret));
        return ret;
    };
    const Ret ok = voiding(40, 42);
    ASSERT_EQ(ok.cStat(), "102");
    const Ret same = voiding(40, 42);
    EXPECT_EQ(same.cStat(), "563");
    // Repeating the very same range names the first protocol, so a client that lost the answer can
    // still recover it.
    EXPECT_EQ(same.text("nProt"), ok.text("nProt"));
    // Overlaps the voided range in 42 alone; one shared number is enough for a refusal.
    EXPECT_EQ(voiding(42, 44).cStat(), "206");
    EXPECT_EQ(voiding(49, 51).cStat(), "241");
    // The first number is greater than the last, so the range is empty.
    EXPECT_EQ(voiding(60, 59).cStat(), "224");
    // The voiding works the other way too: 41 lies within 40 to 42, so a note with that number is
    // refused.
    EXPECT_EQ(innerStatuses(authorize(signedNote(fields(41), companyA().signer), companyA()), "protNFe"),
              std::vector<std::string>{"206"});
}

TEST_F(Standin, RequiresATrustedClientCertificateAndASoap12Envelope) {
    SoapClient anonymous(standin_->url(), (suiteFolder() / "ca" / "ca.pem").string(), "", "");
    // The refusal shows as a curl error and not as an HTTP status, because the connection fails
    // before any HTTP answer is received.
    EXPECT_NE(anonymous.call(kStatus, statusQuery()).curlCode, CURLE_OK);

    // A certificate outside the trusted folder is refused; once a server puts it there
    // (a new company, a renewed certificate) it is accepted without a restart.
    server::nfe::SelfSignedRequest request{"Outra Exportadora Ltda.", "11222333000181", "outra", std::time(nullptr) - 60};
    const std::string p12 = server::nfe::makeSelfSignedPkcs12(request);
    // Kept in the test's own folder, apart from the folder of accepted certificates, so the first
    // call meets a certificate the server has not been given.
    const auto stranger = folder_ / "estranha.p12";
    std::ofstream(stranger, std::ios::binary) << p12;
    // Makes a new SoapClient for each call, so the second attempt uses nothing left over from the
    // refused one.
    auto strangerCall = [&](const std::filesystem::path& file) {
        return SoapClient(standin_->url(), (suiteFolder() / "ca" / "ca.pem").string(), file.string(), "outra")
            .call(kStatus, statusQuery());
    };
    EXPECT_NE(strangerCall(stranger).curlCode, CURLE_OK);
    // The folder belongs to the whole suite; the process id in the name keeps test processes
    // running side by side from overwriting each other's files.
    const auto listed = suiteFolder() / "certificados-teste" / ("empresa-teste-" + std::to_string(::getpid()));
    // The password file is written before the .p12, so a server that notices the certificate finds
    // its password already there. Each temporary stream closes at the end of its statement, which
    // flushes the file before the call.
    std::ofstream(listed.string() + ".senha") << "outra\n";
    std::ofstream(listed.string() + ".p12", std::ios::binary) << p12;
    const SoapExchange accepted = strangerCall(stranger);
    // The files go before the result is judged, so that the shared folder is left as it was found.
    std::filesystem::remove(listed.string() + ".p12");
    std::filesystem::remove(listed.string() + ".senha");
    EXPECT_EQ(accepted.curlCode, CURLE_OK);

    // The content type is right but the body has no envelope, hence 400 with a Fault. The next
    // request is the reverse: a proper envelope under the wrong content type, hence 415.
    const SoapExchange notSoap = client(companyA())->post("<consStatServ/>", "application/soap+xml");
    EXPECT_EQ(notSoap.httpStatus, 400);
    EXPECT_NE(notSoap.body.find("Fault"), std::string::npos);
    EXPECT_EQ(client(companyA())->post(requestEnvelope(kStatus, statusQuery()), "text/xml").httpStatus, 415);
    Ret ret;
    // Environment 1 passes transport and schema and is refused only in the answer's own status.
    ASSERT_TRUE(answered(client(companyA())->call(kStatus, statusQuery("1")), "retConsStatServ_v4.00.xsd", ret));
    EXPECT_EQ(ret.cStat(), "252");
}

TEST_F(Standin, FaultModesCutDelayOrSpoilTheAnswerAndSayWhetherTheNoteWasProcessed) {
    struct Case {
        const char* control;
        bool processed;  // the note is in the base afterwards
    };
    // The two cuts look alike to the client and differ only in the base: drop_before leaves no
    // note, drop_after leaves an authorized one. That is why a client has to consult the key after
    // a lost answer.
    const Case cases[] = {
        {"mode=drop_before\n", false},     {"mode=drop_after\n", true},       {"mode=garbage\n", true},
        {"mode=unavailable_108\n", false}, {"mode=unavailable_109\n", false},
    };
    std::int64_t number = 700;
    for (const Case& c : cases) {
        const SignedNote note = signedNote(fields(++number), companyA().signer);
        // The fault is limited to authorization so that consult() at the end of the pass gets a
        // normal answer while the mode is still set.
        control(std::string(c.control) + "services=NFeAutorizacao4\n");
        const SoapExchange x = client(companyA())->call(kAuthorization, authorizationLot(note.xml, true));
        Ret ret;
        if (std::string(c.control).find("unavailable") != std::string::npos) {
            ASSERT_TRUE(answered(x, "retEnviNFe_v4.00.xsd", ret)) << c.control;
            // "mode=" takes 5 characters and "unavailable_" 12, so the three from position 17 are
            // the expected status, 108 or 109.
            EXPECT_EQ(ret.cStat(), std::string(c.control).substr(17, 3)) << c.control;
        } else {
            // Whether the connection was cut or the body was garbage, the client must end up with
            // no message to read.
            EXPECT_TRUE(x.message.empty()) << c.control << x.body;
        }
        EXPECT_EQ(consult(note.key).cStat(), c.processed ? "100" : "217") << c.control;
    }
    // With no services= line the mode reaches the status service as well.
    control("mode=unavailable_108\n");
    Ret status;
    ASSERT_TRUE(answered(client(companyA())->call(kStatus, statusQuery()), "retConsStatServ_v4.00.xsd", status));
    EXPECT_EQ(status.cStat(), "108");

    // times: only the next request; then as normal. The client connects again after the
    // cut, resuming its TLS session with the same certificate.
    control("mode=drop_after\ntimes=1\n");
    // One client makes both requests, so the second has to recover from the cut that the first one
    // met.
    const auto same = client(companyA());
    EXPECT_NE(same->call(kStatus, statusQuery()).curlCode, CURLE_OK);
    EXPECT_EQ(same->call(kStatus, statusQuery()).curlCode, CURLE_OK);

    control("delay_ms=400\n");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(client(companyA())->call(kStatus, statusQuery()).curlCode, CURLE_OK);
    // Only the lower bound is checked, since connecting adds time of its own. The steady clock
    // keeps a change of the system time from upsetting the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
}

TEST_F(Standin, DropsTheGivenShareOfAnswersAfterProcessing) {
    // The fraction is given at start and restricted to authorization, so the consultations at the
    // end are not cut.
    start({"drop_fraction=0.2", "seed=7", "services=NFeAutorizacao4"});
    int cut = 0;
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) {
        const SignedNote note = signedNote(fields(1000 + i), companyA().signer);
        keys.push_back(note.key);
        if (client(companyA())->call(kAuthorization, authorizationLot(note.xml, true)).curlCode != CURLE_OK) ++cut;
    }
    // A fifth of 40 answers is 8 on average. The bounds of 2 and 16 leave wide room around that,
    // yet still catch a fraction that is ignored or applied to nearly everything.
    EXPECT_GE(cut, 2);
    EXPECT_LE(cut, 16);
    // Each key must be authorized, including those whose answer was cut, because the drop comes
    // after processing.
    for (const std::string& key : keys) EXPECT_EQ(consult(key).cStat(), "100") << key;
}

}  // namespace
}  // namespace standintest
