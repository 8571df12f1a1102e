// The note's way to the authority through a scripted authorizer on loopback HTTPS, with
// real servers on both engines: authorization synchronous and by receipt, every unknown
// outcome settled by consultation into exactly one authorization, duplicity, rejection,
// the authority unavailable and back, refusals seen before sending, and two servers on one
// store never sending one note at once.
#include "server/nfe/authority_client.h"
#include "server/nfe/nfe_signature.h"
#include "server/note_life.h"
#include "server/note_sender.h"
#include "server/storage/connection_pool.h"
#include "tests/server/https_responder.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>

namespace {

using namespace servertest;
using server::NoteRef;

// What the scripted authorizer does with the next authorization request.
enum class Script {
    Authorize,
    Receipt,
    // Cuts the connection with nothing authorized, so a later consultation answers 217. From the
    // sender's side it looks the same as DropAfter.
    DropBefore,
    // Authorizes the key first and then cuts the connection, so the note is authorized although no
    // answer arrived.
    DropAfter,
    // Authorizes, then answers HTTP 200 with a body that is not XML, so a good HTTP status alone
    // must not count as an answer.
    Garbage,
    Http503,
    LotCodeWithoutProtocol,  // 100 for the lot, no protNFe
    EventCodeInProtocol,  // our key's protNFe with an event's 135
    // The key is in the base and the answer is 204 without a protocol number, which the sender can
    // only get by consulting.
    Duplicity,
    // Nothing is authorized for our key, so the consultation that follows finds no note under it.
    OtherKey,
    Reject,
    Unavailable
};

// Gives the text after the first `from` up to the next `to`: in "<chNFe>351</chNFe>", from
// "<chNFe>" to "<" gives "351". An absent `from` gives an empty string; an absent `to` gives
// everything up to the end, because substr clamps the oversized count.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const auto a = text.find(from);
    if (a == std::string::npos) return {};
    const auto b = text.find(to, a + from.size());
    return text.substr(a + from.size(), b - a - from.size());
}

// The message goes in unescaped, so callers must pass well-formed XML with its own namespace
// declared.
std::string envelope(const std::string& wsdl, const std::string& message) {
    return R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">)"
           R"(<soap:Body><nfeResultMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/)" +
           wsdl + "\">" + message + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

const std::string kHead = R"(<tpAmb>2</tpAmb><verAplic>TESTE-1.0</verAplic>)";
// A fixed time, so that the protocol time stored with the note can be compared exactly.
const std::string kWhen = "2026-12-18T10:00:01-03:00";

// An empty protocol leaves the nProt element out altogether instead of writing it empty; the
// refusals are answered that way.
std::string protNFe(const std::string& key, int status, const std::string& reason, const std::string& protocol) {
    return R"(<protNFe versao="4.00"><infProt>)" + kHead + "<chNFe>" + key + "</chNFe><dhRecbto>" + kWhen +
           "</dhRecbto>" + (protocol.empty() ? "" : "<nProt>" + protocol + "</nProt>") + "<cStat>" +
           std::to_string(status) + "</cStat><xMotivo>" + reason + "</xMotivo></infProt></protNFe>";
}

// A stand-in authorizer: keeps its base of authorized keys, answers by the script.
class Authorizer {
public:
    // answer() holds it for the whole request, so the private helpers run with it already held and
    // must not lock it again: std::mutex is not recursive.
    std::mutex lock;
    std::deque<Script> script;  // one entry per authorization request; empty: Authorize
    std::map<std::string, std::string> base;  // key -> protocol number
    // Counts distinct keys, not requests: a second request for a key already in the base does not
    // raise it. A repeated send shows in `sent` and in the calls recorded for the note.
    int authorizations = 0;  // notes it authorized
    int statusAnswer = 107;
    // Counted before the script is applied, so requests that were cut or refused are included.
    std::map<std::string, int> sent;  // authorization requests by key
    int receiptPolls = 0;
    bool consultOtherNote = false;

    // Changes one digit only ('3' becomes '4', '9' wraps to '0') and leaves the check digit as it
    // was. The key must have at least 41 characters.
    static std::string otherKey(std::string key) {
        key[40] = key[40] == '9' ? '0' : static_cast<char>(key[40] + 1);  // another cNF
        return key;
    }

    // Chooses the service by the SOAP action in the content type, not by the URL path. The prefix
    // test lets an operation name follow the service name, and whatever matches none of the three
    // queries is handled as an authorization request.
    HttpReply answer(const HttpRequest& r) {
        const std::string action = between(r.contentType, "wsdl/", "\"");
        std::lock_guard guard(lock);
        if (action.starts_with("NFeStatusServico4"))
            return ok("NFeStatusServico4",
                      R"(<retConsStatServ xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">)" + kHead + "<cStat>" +
                          std::to_string(statusAnswer) + "</cStat><xMotivo>Status</xMotivo><cUF>35</cUF><dhRecbto>" +
                          kWhen + "</dhRecbto></retConsStatServ>");
        if (action.starts_with("NFeConsultaProtocolo4")) {
            const std::string asked = between(r.body, "<chNFe>", "<");
            // A consultation answered for another note: that note cancelled.
            if (consultOtherNote)
                return ok("NFeConsultaProtocolo4",
                          R"(<retConsSitNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">)" + kHead +
                              "<cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF>"
                              "<dhRecbto>" +
                              kWhen + "</dhRecbto><chNFe>" + otherKey(asked) + "</chNFe></retConsSitNFe>");
            const std::string& key = asked;
            const auto found = base.find(key);
            // The base alone decides: a key in it gets 100 with its stored protocol, an unknown
            // one gets 217. A consultation never authorizes anything, so what it reports is
            // exactly what earlier requests left behind.
            const std::string body =
                found == base.end()
                    ? "<cStat>217</cStat><xMotivo>Rejeição: NF-e não consta na base de dados da SEFAZ</xMotivo><cUF>35</cUF><dhRecbto>" +
                          kWhen + "</dhRecbto><chNFe>" + key + "</chNFe>"
                    : "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo><cUF>35</cUF><dhRecbto>" + kWhen +
                          "</dhRecbto><chNFe>" + key + "</chNFe>" +
                          protNFe(key, 100, "Autorizado o uso da NF-e", found->second);
            return ok("NFeConsultaProtocolo4",
                      R"(<retConsSitNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">)" + kHead + body +
                          "</retConsSitNFe>");
        }
        if (action.starts_with("NFeRetAutorizacao4")) {
            const std::string receipt = between(r.body, "<nRec>", "<");
            const std::string head = R"(<retConsReciNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">)" +
                                     kHead + "<nRec>" + receipt + "</nRec>";
            // The first poll finds the lot still in processing and the next one finishes it. The
            // count runs for the whole life of the object, not per receipt, so a second receipt in
            // the same test would be finished at its first poll.
            if (++receiptPolls == 1)
                return ok("NFeRetAutorizacao4", head +
                                                    "<cStat>105</cStat><xMotivo>Lote em processamento</xMotivo>"
                                                    "<cUF>35</cUF><dhRecbto>" +
                                                    kWhen + "</dhRecbto></retConsReciNFe>");
            // The note is authorized only here, not when the receipt was handed out. The receipt
            // number is echoed but not looked up; the key comes from the latest Receipt answer.
            const std::string key = pendingReceipt;
            const std::string protocol = authorize(key);
            return ok("NFeRetAutorizacao4", head +
                                                "<cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
                                                "<dhRecbto>" +
                                                kWhen + "</dhRecbto>" +
                                                protNFe(key, 100, "Autorizado o uso da NF-e", protocol) +
                                                "</retConsReciNFe>");
        }
        // NFeAutorizacao4
        const std::string key = between(r.body, "Id=\"NFe", "\"");
        ++sent[key];
        // Each authorization request uses up one entry, while status, consultation and receipt
        // requests use none. With a script of one DropBefore, the first send is cut and the resend
        // is authorized by default.
        const Script next = script.empty() ? Script::Authorize : script.front();
        if (!script.empty()) script.pop_front();
        return lot(next, key);
    }

private:
    // The access key of the note waiting behind the receipt, not the receipt's number.
    std::string pendingReceipt;

    static HttpReply ok(const std::string& wsdl, const std::string& message) {
        return {HttpReply::Action::Answer, 200, envelope(wsdl, message)};
    }

    // Repeating it for a key returns the same protocol and leaves the counter alone, as an
    // authority that holds the note would. The first key gets "1352600000" + "10001", that is
    // 135260000010001.
    std::string authorize(const std::string& key) {
        if (!base.count(key)) {
            ++authorizations;
            base[key] = "1352600000" + std::to_string(10000 + authorizations);
        }
        return base[key];
    }

    // The status here is the lot's. The note's own result, if there is one, travels in `rest` as a
    // protNFe, so a lot answered 104 can still carry a rejected note.
    static std::string lotAnswer(int status, const std::string& reason, const std::string& rest) {
        return envelope("NFeAutorizacao4", R"(<retEnviNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">)" +
                                               kHead + "<cStat>" + std::to_string(status) + "</cStat><xMotivo>" +
                                               reason + "</xMotivo><cUF>35</cUF><dhRecbto>" + kWhen + "</dhRecbto>" +
                                               rest + "</retEnviNFe>");
    }

    // Cases that call authorize() leave the key in the base whatever they then answer; the others
    // leave it out. That difference decides whether the later consultation answers 100 or 217, and
    // so whether the sender has to send again.
    HttpReply lot(Script next, const std::string& key) {
        switch (next) {
        case Script::DropBefore: return {HttpReply::Action::CutConnection, 200, ""};
        case Script::DropAfter: authorize(key); return {HttpReply::Action::CutConnection, 200, ""};
        case Script::Garbage: authorize(key); return {HttpReply::Action::Answer, 200, "<html>Service Unavailable"};
        case Script::Http503: return {HttpReply::Action::Answer, 503, "Service Unavailable"};
        case Script::LotCodeWithoutProtocol:
            authorize(key);
            return {HttpReply::Action::Answer, 200, lotAnswer(100, "Autorizado o uso da NF-e", "")};
        case Script::EventCodeInProtocol:
            authorize(key);
            return {HttpReply::Action::Answer, 200,
                    lotAnswer(104, "Lote processado", protNFe(key, 135, "Evento registrado", ""))};
        case Script::Unavailable:
            return {HttpReply::Action::Answer, 200, lotAnswer(108, "Serviço Paralisado Momentaneamente", "")};
        case Script::Reject:
            return {HttpReply::Action::Answer, 200,
                    lotAnswer(104, "Lote processado", protNFe(key, 778, "Rejeição: Informado NCM inexistente", ""))};
        case Script::Duplicity:  // the key was authorized before, its answer lost
            authorize(key);
            return {HttpReply::Action::Answer, 200,
                    lotAnswer(104, "Lote processado", protNFe(key, 204, "Rejeição: Duplicidade de NF-e", ""))};
        case Script::OtherKey:  // the number is another key's
            return {HttpReply::Action::Answer, 200,
                    lotAnswer(104, "Lote processado",
                              protNFe(key, 539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso", ""))};
        case Script::Receipt:
            pendingReceipt = key;
            return {HttpReply::Action::Answer, 200,
                    lotAnswer(103, "Lote recebido com sucesso",
                              "<infRec><nRec>351000000000001</nRec><tMed>1</tMed></infRec>")};
        // Leaves the switch for the ordinary answer below: lot 104 with the note's 100 and its
        // protocol.
        case Script::Authorize: break;
        }
        const std::string protocol = authorize(key);
        return {HttpReply::Action::Answer, 200,
                lotAnswer(104, "Lote processado", protNFe(key, 100, "Autorizado o uso da NF-e", protocol))};
    }
};

class NoteSenderTest : public ServerTest {
protected:
    // The handler captures `this` and reaches authorizer_ when a request arrives, so it depends on
    // the order in which the members are declared.
    NoteSenderTest() : responder_([this](const HttpRequest& r) { return authorizer_.answer(r); }), folder_("sender") {}

    void adjustSettings(server::ServerSettings& s) override {
        // Sending stays manual (the fixture's default): each test drives the sender itself.
        s.nfeCaBundle = folder_.write("ca.pem", responder_.certificatePem());
        // No wait between status queries, so a test can ask again in passes made back to back.
        s.nfeStatusIntervalS = 0;
        // Every service of the state and environment the notes use leads to the responder, so no
        // call of these tests leaves the machine.
        for (const char* service : {"NFeStatusServico", "NFeAutorizacao", "NFeRetAutorizacao", "NFeConsultaProtocolo",
                                    "NFeRecepcaoEvento", "NFeInutilizacao"})
            s.nfeUrls[std::string("SP:homologacao:") + service] = responder_.url(std::string("/") + service);
        // Copied last, with the CA file and the URLs already in place, because the two-server test
        // builds its second sender from this copy.
        settings_ = s;
    }

    // A note made through GeraNF, as the screen makes it.
    NoteRef makeNote(const std::string& number = "0000000001") {
        insertInvoice("0001", number, "C1", date(2026, 12, 18));
        insertItem("0001", number, "1", "P1", 100, 110);
        cot06000::GeraNFReply reply;
        const grpc::Status st = geraNF("0001", number, reply);
        // EXPECT and not ASSERT: ASSERT returns without a value and does not compile in a function
        // that returns one. After a failure the test goes on with whatever the reply holds.
        EXPECT_TRUE(st.ok()) << st.error_message();
        return {"0001", text("SELECT CDSERIE FROM NOTAFISCAL WHERE NRINVOICE = '" + number + "'"), reply.nr_nota()};
    }

    // Reads the store again on each call, so it shows the state after the latest pass. The note
    // must exist, since the result is dereferenced unchecked.
    server::NoteLife life(const NoteRef& n) { return *server::readNoteLife(*db_, n); }

    // "SERVICE:OUTCOME:STATUS" of every call recorded for the note.
    std::vector<std::string> calls(const NoteRef& n) {
        std::vector<std::string> out;
        for (const server::StoredCall& c : server::callsOf(*db_, n))
            out.push_back(c.service + ":" + c.outcome + ":" + std::to_string(c.status));
        return out;
    }

    // Fits only tests with a single note, made with the default invoice number: it expects one
    // authorization in total and fetches the XML of invoice 0000000001.
    void expectAuthorizedOnce(const NoteRef& n) {
        const server::NoteLife l = life(n);
        EXPECT_EQ(l.state, "Autorizada") << l.reason;
        EXPECT_EQ(authorizer_.authorizations, 1);
        // For a key missing from the base, operator[] gives an empty protocol, so the comparison
        // fails against any real number.
        EXPECT_EQ(l.protocol, authorizer_.base[l.accessKey]);
        EXPECT_FALSE(l.uncertain);
        // Static, so the schemas are loaded once and shared by all the tests that come through
        // here.
        static const server::nfe::AuthoritySchemas schemas(nfetest::schemaFolder());
        EXPECT_EQ(schemas.nfeProc().problems(l.xml), "");
        // The stored XML is now the nfeProc around the note, and the signature made before sending
        // must still verify inside it.
        EXPECT_TRUE(server::nfe::verifyNFeSignature(l.xml, nfetest::testCertificate()).valid);
        EXPECT_EQ(getXmlNF("0001", "0000000001").payload(), l.xml);  // what "Salvar XML" saves
    }

    // The call's status is not checked: a failed call leaves the payload empty, and the caller's
    // comparison with the stored XML then fails.
    cot06000::Result getXmlNF(const std::string& branch, const std::string& number) {
        cot06000::InvoiceKey key;
        key.set_cd_filial(branch);
        key.set_nr_invoice(number);
        cot06000::Result r;
        CallContext ctx;
        stub_->GetXmlNF(&ctx, key, &r);
        return r;
    }

    server::NoteSender& sender() { return server_->noteSender(); }

    // Must stay declared before responder_. Members are destroyed in reverse order, so the
    // responder, whose handler uses this object, goes first.
    Authorizer authorizer_;
    HttpsResponder responder_;
    ScratchFolder folder_;
    server::ServerSettings settings_;
};

TEST_P(NoteSenderTest, SynchronousAuthorizationStoresTheProtocolAndTheNFeProc) {
    const NoteRef n = makeNote();
    EXPECT_EQ(life(n).state, "Pendente");
    sender().process(n);
    expectAuthorizedOnce(n);
    EXPECT_EQ(life(n).code, 100);
    EXPECT_EQ(life(n).protocolTime, kWhen);
    EXPECT_EQ(calls(n), std::vector<std::string>{"NFeAutorizacao:R:100"});
    // The envelope carried the note in homologation with its fixed recipient name.
    EXPECT_NE(responder_.requests().front().body.find("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO"), std::string::npos);
    sender().process(n);  // an authorized note needs nothing more
    EXPECT_EQ(calls(n).size(), 1u);
}

// The three calls come from one process(): the lot's 103 with a receipt, a poll answered 105, and
// a poll whose lot is 104 but whose note is 100, which is the code recorded.
TEST_P(NoteSenderTest, AReceiptIsPolledUntilTheLotIsProcessed) {
    authorizer_.script = {Script::Receipt};
    const NoteRef n = makeNote();
    sender().process(n);
    expectAuthorizedOnce(n);
    EXPECT_EQ(calls(n),
              (std::vector<std::string>{"NFeAutorizacao:R:103", "NFeRetAutorizacao:R:105", "NFeRetAutorizacao:R:100"}));
}

TEST_P(NoteSenderTest, EveryUnknownOutcomeEndsInExactlyOneAuthorization) {
    const struct {
        Script script;
        std::vector<std::string> calls;
    } cases[] = {
        {Script::DropAfter, {"NFeAutorizacao:I:0", "NFeConsultaProtocolo:R:100"}},
        {Script::Garbage, {"NFeAutorizacao:I:0", "NFeConsultaProtocolo:R:100"}},
        {Script::DropBefore, {"NFeAutorizacao:I:0", "NFeConsultaProtocolo:R:217", "NFeAutorizacao:R:100"}},
        {Script::Http503, {"NFeAutorizacao:I:0", "NFeConsultaProtocolo:R:217", "NFeAutorizacao:R:100"}},
        {Script::Duplicity, {"NFeAutorizacao:R:204", "NFeConsultaProtocolo:R:100"}},
        // Valid answers that fit no lot are never taken as a rejection.
        {Script::LotCodeWithoutProtocol, {"NFeAutorizacao:R:100", "NFeConsultaProtocolo:R:100"}},
        {Script::EventCodeInProtocol, {"NFeAutorizacao:R:135", "NFeConsultaProtocolo:R:100"}},
    };
    const NoteRef n = makeNote();
    // Kept from before the first send, because authorization replaces the stored XML with the
    // nfeProc, and each case must start from the signed note alone.
    const std::string signedNote = life(n).xml;
    for (const auto& c : cases) {
        exec("DELETE FROM CHAMADANFE");
        // Without a WHERE it touches every note, which is right here because the test makes just
        // one. Clearing IDINCERTONFE matters: a note left marked uncertain would start the next
        // case with a consultation instead of a send.
        auto reset = db_->prepare("UPDATE NOTAFISCAL SET IDSITUACAONFE = 'Pendente', IDINCERTONFE = NULL, DSXMLNFE = ?");
        reset->bindText(1, signedNote);
        reset->step();
        // The key is the same in every case, so a base left filled would make the consultation
        // answer 100 where DropBefore and Http503 need 217.
        authorizer_.base.clear();
        authorizer_.authorizations = 0;
        authorizer_.script = {c.script};
        sender().process(n);
        // For DropBefore the whole path is a send with no answer (I:0), a consultation that finds
        // nothing (217) and a second send, authorized because the script is now empty. If the
        // first pass already settled the note, this one adds no call.
        sender().process(n);  // what one pass leaves uncertain the next settles
        // Names the failing case by its position in Script, DropBefore being 2. It covers only the
        // checks after it, within this turn of the loop.
        SCOPED_TRACE(static_cast<int>(c.script));
        EXPECT_EQ(calls(n), c.calls);
        EXPECT_EQ(life(n).state, "Autorizada");
        EXPECT_EQ(authorizer_.authorizations, 1);
    }
}

TEST_P(NoteSenderTest, AServerKilledMidCallLeavesTheConsultationDue) {
    const NoteRef n = makeNote();
    // As a server killed during the send leaves it: marked uncertain, the authority has it.
    exec("UPDATE NOTAFISCAL SET IDINCERTONFE = 'S', NMSERVIDORNFE = 'morto:1', NRPRAZONFE = 1");
    authorizer_.base[life(n).accessKey] = "135260000099999";
    // Set by hand because the base was filled without authorize(). A wrong resend would not raise
    // it, since the key is already known; the list of calls below is what proves that nothing was
    // sent.
    authorizer_.authorizations = 1;
    sender().process(n);
    expectAuthorizedOnce(n);
    EXPECT_EQ(calls(n), std::vector<std::string>{"NFeConsultaProtocolo:R:100"});
}

TEST_P(NoteSenderTest, AConsultationAnsweredForAnotherNoteSettlesNothing) {
    const NoteRef n = makeNote();
    exec("UPDATE NOTAFISCAL SET IDINCERTONFE = 'S'");
    authorizer_.base[life(n).accessKey] = "135260000099999";
    authorizer_.authorizations = 1;
    authorizer_.consultOtherNote = true;
    sender().process(n);
    EXPECT_EQ(life(n).state, "Pendente");
    EXPECT_TRUE(life(n).uncertain);
    // The answer was well formed and said 101, yet it is recorded as an unknown outcome because
    // its key is not the one asked. Taking the 101 would have marked an authorized note as
    // cancelled.
    EXPECT_EQ(calls(n), std::vector<std::string>{"NFeConsultaProtocolo:I:0"});
    const auto made = server::callsOf(*db_, n);
    EXPECT_NE(made.back().reason.find("respondeu pela NF-e de chave"), std::string::npos) << made.back().reason;
    authorizer_.consultOtherNote = false;
    sender().process(n);
    expectAuthorizedOnce(n);
}

TEST_P(NoteSenderTest, ANumberAnotherKeyHoldsIsNeverSentAgain) {
    // The second entry is a guard: if the sender wrongly sent again, the request would be refused
    // once more and show in the calls, instead of falling to the default authorization.
    authorizer_.script = {Script::OtherKey, Script::OtherKey};
    const NoteRef n = makeNote();
    sender().process(n);
    EXPECT_EQ(life(n).state, "Rejeitada");
    EXPECT_EQ(life(n).code, 539);
    // The same 217 that allows a resend after a lost answer does not allow one here, because the
    // 539 has already said that the number is taken by another key.
    EXPECT_EQ(calls(n), (std::vector<std::string>{"NFeAutorizacao:R:539", "NFeConsultaProtocolo:R:217"}));
    sender().process(n);
    EXPECT_EQ(calls(n).size(), 2u);
    EXPECT_EQ(authorizer_.authorizations, 0);
}

TEST_P(NoteSenderTest, ARejectionIsKeptWithTheAuthoritysWords) {
    authorizer_.script = {Script::Reject};
    const NoteRef n = makeNote();
    sender().process(n);
    EXPECT_EQ(life(n).state, "Rejeitada");
    EXPECT_EQ(life(n).code, 778);
    // Compared whole, accents included, so the text must survive both the answer's decoding and
    // storage in either engine.
    EXPECT_EQ(life(n).reason, "Rejeição: Informado NCM inexistente");
    sender().process(n);
    EXPECT_EQ(calls(n).size(), 1u);
}

TEST_P(NoteSenderTest, TheAuthorityUnavailableLeavesTheNotePendingAndStatusIsAskedFirst) {
    authorizer_.script = {Script::Unavailable};
    const NoteRef n = makeNote();
    sender().process(n);
    EXPECT_EQ(life(n).state, "Pendente");
    // The 108 is a clear answer that the lot was not taken, so there is nothing to consult about
    // and the note simply waits.
    EXPECT_FALSE(life(n).uncertain);
    authorizer_.statusAnswer = 108;
    sender().process(n);  // still down: the status says so and nothing is sent
    authorizer_.statusAnswer = 107;
    sender().process(n);
    expectAuthorizedOnce(n);
    // The first pass sends and gets 108, the second asks the status and stops at 108, and the
    // third asks, gets 107 and sends. Only a note that met the unavailability starts with the
    // status; the other tests show no such call.
    EXPECT_EQ(calls(n), (std::vector<std::string>{"NFeAutorizacao:R:108", "NFeStatusServico:R:108",
                                                  "NFeStatusServico:R:107", "NFeAutorizacao:R:100"}));
}

TEST_P(NoteSenderTest, RefusalsSeenBeforeSendingAreNeverSent) {
    const NoteRef n = makeNote();
    // A note whose recipient is not the homologation name (as notes made before it was required).
    const std::string xml = life(n).xml;
    std::string changed = xml;
    const std::string fixed = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    // If the fixed name were not in the XML, find would give npos and replace would throw, so the
    // test cannot go on with an unchanged note.
    changed.replace(changed.find(fixed), fixed.size(), "Acme Ltda");
    auto st = db_->prepare("UPDATE NOTAFISCAL SET DSXMLNFE = ?");
    st->bindText(1, changed);
    st->step();
    sender().process(n);
    EXPECT_EQ(life(n).state, "Rejeitada");
    EXPECT_EQ(life(n).code, 0);
    // Changing the name also invalidates the signature, so the reason is checked to pin down which
    // refusal was reported. Code 0 shows that no authority gave it.
    EXPECT_NE(life(n).reason.find("Em homologação o nome do destinatário deve ser"), std::string::npos);
    EXPECT_TRUE(responder_.requests().empty());
}

TEST_P(NoteSenderTest, ALeaseKeepsOtherServersOffUntilItEnds) {
    const NoteRef n = makeNote();
    // The two numbers are the present time and the end of the lease: "a" holds the note from 1000
    // until 1100.
    EXPECT_TRUE(server::takeNote(*db_, n, "a", 1000, 1100));
    EXPECT_FALSE(server::takeNote(*db_, n, "b", 1050, 1150));
    EXPECT_TRUE(server::takeNote(*db_, n, "a", 1050, 1150));  // renewed by its holder
    // At 1100 the first lease would have run out, but the renewal moved its end to 1150, so the
    // note is still not offered.
    EXPECT_TRUE(server::notesToSend(*db_, 1100, 10).empty());
    EXPECT_TRUE(server::takeNote(*db_, n, "b", 1151, 1200));  // a holder that died lost it
    server::releaseNote(*db_, n, "b");
    // Asked at time 0, well before the 1200 at which the lease of "b" would have ended, so it is
    // the release and not the passing of time that frees the note.
    EXPECT_EQ(server::notesToSend(*db_, 0, 10).size(), 1u);
}

TEST_P(NoteSenderTest, TwoServersOnOneStoreNeverSendANoteAtOnce) {
    std::vector<NoteRef> notes;
    // The prefix has nine digits, so the loop must stay at one-digit numbers to keep invoice
    // numbers ten characters long.
    for (int i = 1; i <= 6; ++i) notes.push_back(makeNote("000000000" + std::to_string(i)));
    // Its own pool on the same store, so the two senders share nothing in memory and can only keep
    // apart through the database. It is declared before the sender that uses it and so outlives
    // it.
    server::ConnectionPool otherPool(location_, 4);
    server::SendingSettings other;
    other.automatic = false;
    other.caBundle = settings_.nfeCaBundle;
    other.urls = settings_.nfeUrls;
    other.certificates = settings_.nfeCertificates;
    // Must differ from the fixture's server name: a lease can be renewed by its holder, so two
    // senders under one name would not keep each other off.
    other.serverName = "outro:1";
    server::NoteSender second(otherPool, other);
    std::thread a([&] { sender().drainOnce(); });
    std::thread b([&] { second.drainOnce(); });
    a.join();
    b.join();
    EXPECT_EQ(authorizer_.authorizations, 6);
    std::set<std::string> servers;
    for (const NoteRef& n : notes) {
        EXPECT_EQ(life(n).state, "Autorizada");
        // This is the check that catches a double send, because the total of authorizations stays
        // at 6 even if a key arrives twice.
        EXPECT_EQ(authorizer_.sent[life(n).accessKey], 1);
        const auto made = server::callsOf(*db_, n);
        ASSERT_EQ(made.size(), 1u);
        servers.insert(made.front().server);
    }
    // Two names are not required: one thread may drain all six notes before the other starts.
    EXPECT_FALSE(servers.empty());
}

TEST_P(NoteSenderTest, TheNotesStateAndCallsThroughTheRemoteMethods) {
    authorizer_.script = {Script::DropAfter};
    makeNote();
    // Takes a pointer to a stub method, so one helper serves several remote methods. It expects
    // the gRPC status to be OK even when the server refuses the request; such a refusal comes in
    // the Result's own ok and message.
    const auto call = [&](auto method, const std::string& number) {
        cot06000::InvoiceKey key;
        key.set_cd_filial("0001");
        key.set_nr_invoice(number);
        cot06000::Result r;
        CallContext ctx;
        EXPECT_TRUE(((*stub_).*method)(&ctx, key, &r).ok());
        return r;
    };
    using Stub = cot06000::RdmInvoice::Stub;
    // One remote call must both send and consult: the answer is lost after the authorization, yet
    // the reply already says Autorizada.
    const cot06000::Result sent = call(&Stub::TransmitirNF, "0000000001");
    ASSERT_TRUE(sent.ok()) << sent.message();
    const platform::Packet state = platform::Packet::decode(sent.payload());
    ASSERT_EQ(state.rowCount(), 1u);
    std::pair<std::string, std::string> stored;  // the stand-in's key and protocol
    {
        std::lock_guard guard(authorizer_.lock);  // written on the responder's thread
        ASSERT_FALSE(authorizer_.base.empty());
        // Only one note was made, so the first entry is the only one.
        stored = *authorizer_.base.begin();
    }
    EXPECT_EQ(state.text(state.fieldIndex("IDSITUACAONFE"), 0), "Autorizada");
    EXPECT_EQ(state.text(state.fieldIndex("NRPROTOCOLONFE"), 0), stored.second);
    EXPECT_EQ(state.text(state.fieldIndex("NRCHAVENFE"), 0), stored.first);

    const cot06000::Result again = call(&Stub::GetEstadoNF, "0000000001");
    // Both methods must describe the note with the same bytes, so a client can read either reply
    // in the same way.
    EXPECT_EQ(again.payload(), sent.payload());
    const platform::Packet calls = platform::Packet::decode(call(&Stub::GetChamadasNF, "0000000001").payload());
    ASSERT_EQ(calls.rowCount(), 2u);
    EXPECT_EQ(calls.text(calls.fieldIndex("NMSERVICO"), 0), "NFeAutorizacao");
    EXPECT_EQ(calls.text(calls.fieldIndex("IDRESULTADO"), 0), "I");
    EXPECT_EQ(calls.text(calls.fieldIndex("NMSERVICO"), 1), "NFeConsultaProtocolo");
    EXPECT_EQ(calls.text(calls.fieldIndex("NRPROTOCOLO"), 1), stored.second);

    // An invoice for which GeraNF was not called, so there is no note to report on.
    insertInvoice("0001", "0000000002", "C1", date(2026, 12, 18));
    const cot06000::Result none = call(&Stub::GetEstadoNF, "0000000002");
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "A Invoice 0001/0000000002 não tem Nota Fiscal.");
}

// Runs every TEST_P above once for each engine.
INSTANTIATE_ENGINES(NoteSenderTest);

}  // namespace
