// The authority client on its own: the endpoint list against the one the schema package
// publishes, and calls over HTTPS to a loopback responder (client certificate, connection
// reuse, signature intact inside the envelope) with every way an answer can fail.
#include "server/nfe/authority_client.h"
#include "server/nfe/authorizers.h"
#include "server/nfe/nfe_signature.h"
#include "server/nfe/soap_envelope.h"
#include "tests/server/closed_port.h"
#include "tests/server/https_responder.h"
#include "tests/server/nfe_sample.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace {

using namespace server::nfe;
using servertest::HttpReply;
using servertest::HttpRequest;
using servertest::HttpsResponder;

// Dropping the first three characters of the sample's Id leaves the bare key, which the responder
// echoes in chNFe and protocolOf searches by.
const std::string kKey(nfetest::kSampleNFeId.substr(3));

// Runs `command` and returns what it printed; fails the test when it does not exit 0.
std::string output(const std::string& command) {
    // A popen that fails leaves `pipe` null: the loop is skipped, the status becomes -1 and the
    // expectation fails. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value, so the caller still gets whatever was read.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Closing comes after reading to the end: pclose waits for the child, and a child still
    // writing into a closed pipe would be killed by it.
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command;
    return out;
}

// Our list in the lines tests/server/nfe_endpoints_dump.mjs prints for the package's.
std::set<std::string> ourEndpointLines(const Authorizers& list) {
    // The set keeps the lines sorted, which std::set_difference needs later on, and drops repeats.
    std::set<std::string> out;
    // Each line reads kind, key, environment, service, URL. An authorizer's lines are written
    // again under each state it serves, so a state assigned to the wrong authorizer shows up as
    // differing URLs. A service without a URL becomes "-", so its absence is compared too.
    auto add = [&](const std::string& kind, const std::string& key, const std::string& authorizer) {
        for (const EndpointLine& l : list.lines())
            if (l.authorizer == authorizer)
                out.insert(kind + " " + key + " " + l.environment + " " + l.service + " " + (l.url.empty() ? "-" : l.url));
    };
    for (const std::string& state : list.states()) {
        add("normal", state, list.authorizerOf(state, false));
        add("contingencia", state, list.authorizerOf(state, true));
    }
    // The shared authorizers are also listed under their own names, with kind "normal" even for
    // the two that serve as contingency.
    for (const char* shared : {"AN", "SVRS", "SVAN", "SVCAN", "SVCRS"}) add("normal", shared, shared);
    return out;
}

TEST(NFeEndpoints, TheListIsThePackagesList) {
    const std::string mod55 = nfetest::schemaFolder() + "/webservices/mod55.js";
    ASSERT_TRUE(std::filesystem::exists(mod55)) << mod55 << " is missing; scripts/nfe-schemas fetches it";
    std::set<std::string> theirs;
    // The script path is a macro joined in at compile time. The single quotes keep the shell from
    // splitting paths that contain spaces.
    const std::string dumped = output("node '" NFE_ENDPOINTS_DUMP "' '" + mod55 + "'");
    // Splits on newlines, skips empty lines and accepts a last line without a newline. For
    // "a\n\nb", `at` goes 0, 2, 3, 4: "a" is stored, the empty line has end == at, and "b" runs to
    // the end because find gave npos.
    for (std::size_t at = 0; at < dumped.size();) {
        const std::size_t end = dumped.find('\n', at);
        if (end > at) theirs.insert(dumped.substr(at, end - at));
        at = end == std::string::npos ? dumped.size() : end + 1;
    }
    const std::set<std::string> ours = ourEndpointLines(Authorizers::builtIn());
    // Stops here if the dump came out empty or cut short, rather than reporting hundreds of
    // differences that say nothing about the list.
    ASSERT_GT(theirs.size(), 800u);
    std::vector<std::string> onlyOurs, onlyTheirs;
    // Two differences instead of one comparison of the sets, so that each stray line gets its own
    // failure naming the side it came from.
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
    for (const std::string& l : onlyOurs) ADD_FAILURE() << "only in authorizers.txt: " << l;
    for (const std::string& l : onlyTheirs) ADD_FAILURE() << "only in mod55.js: " << l;
}

TEST(NFeEndpoints, StateEnvironmentContingencyAndOverride) {
    const Authorizers& list = Authorizers::builtIn();
    // The first flag picks production (true) or homologacao (false). SP has a server of its own,
    // while SC is served by SVRS, so its URL comes from the shared authorizer's lines.
    EXPECT_EQ(endpointUrl(list, {}, "SP", true, false, WebService::Autorizacao),
              "https://nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx");
    EXPECT_EQ(endpointUrl(list, {}, "SC", false, false, WebService::ConsultaProtocolo),
              "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeConsulta/NfeConsulta4.asmx");
    EXPECT_EQ(list.authorizerOf("SP", true), "SVCAN");
    EXPECT_EQ(list.authorizerOf("PR", true), "SVCRS");
    // An override is keyed by state, environment and service together. The homologacao entry must
    // therefore leave SP's production URL as it was.
    const EndpointOverrides overrides{{"SP:homologacao:NFeAutorizacao", "https://localhost:9/x"}};
    EXPECT_EQ(endpointUrl(list, overrides, "SP", false, false, WebService::Autorizacao), "https://localhost:9/x");
    EXPECT_NE(endpointUrl(list, overrides, "SP", true, false, WebService::Autorizacao), "https://localhost:9/x");
    EXPECT_THROW(endpointUrl(list, {}, "EX", false, false, WebService::Autorizacao), EndpointError);
    // The line ends after the environment, with no service or URL; parse has to refuse it rather
    // than keep half an entry.
    EXPECT_THROW(Authorizers::parse("url SVRS producao\n"), EndpointError);
    // A state served by an authorizer the list does not have.
    EXPECT_THROW(Authorizers::parse("state SP XX XX\n"), EndpointError);
}

// `wsdl` ends the namespace of nfeResultMsg, which is what ties an answer to a service; the
// failure cases pass a name that does not match the call. `message` is inserted as it is, so it
// must be XML without a declaration of its own.
std::string soapAnswerEnvelope(const std::string& wsdl, const std::string& message) {
    return R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">)"
           R"(<soap:Body><nfeResultMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/)" +
           wsdl + "\">" + message + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// This answer passes its schema. The failure cases rely on that: they change one thing around it
// or in it, and that one change must be the cause of the failure.
const std::string kStatusAnswer =
    R"(<retConsStatServ xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><tpAmb>2</tpAmb>)"
    R"(<verAplic>TESTE-1.0</verAplic><cStat>107</cStat><xMotivo>Serviço em Operação</xMotivo><cUF>35</cUF>)"
    R"(<dhRecbto>2026-12-18T10:00:00-03:00</dhRecbto><tMed>1</tMed></retConsStatServ>)";

// There are two statuses here: 104 for the batch, read as the answer's own, and 100 inside infProt
// for the single NFe, read through protocolOf.
std::string authorizedAnswer(const std::string& key) {
    return R"(<retEnviNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><tpAmb>2</tpAmb>)"
           R"(<verAplic>TESTE-1.0</verAplic><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>)"
           R"(<dhRecbto>2026-12-18T10:00:01-03:00</dhRecbto><protNFe versao="4.00"><infProt><tpAmb>2</tpAmb>)"
           R"(<verAplic>TESTE-1.0</verAplic><chNFe>)" +
           key +
           R"(</chNFe><dhRecbto>2026-12-18T10:00:01-03:00</dhRecbto><nProt>135260000000001</nProt>)"
           R"(<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>)"
           R"(</infProt></protNFe></retEnviNFe>)";
}

// Loaded on the first call and shared from then on, so a test that builds a Fixture per case does
// not read the schemas again each time.
const AuthoritySchemas& schemas() {
    static const AuthoritySchemas loaded(nfetest::schemaFolder());
    return loaded;
}

// A client whose CA bundle trusts the responder.
struct Fixture {
    explicit Fixture(HttpsResponder::Handler handler)
        : responder(std::move(handler)),
          folder("authority_client"),
          transport(nfetest::testCertificate(), {folder.write("ca.pem", responder.certificatePem()), 5000, 5000}),
          client(schemas(), transport) {}
    // The order of these members matters, since C++ initialises them as declared: the responder's
    // certificate is written into the folder, the resulting path goes to the transport, and the
    // client is built on the transport. Destruction runs the other way, so the client goes first.
    HttpsResponder responder;
    servertest::ScratchFolder folder;
    HttpsTransport transport;
    AuthorityClient client;
};

TEST(AuthorityClient, StatusOverTlsWithTheCompanyCertificateOnOneConnection) {
    Fixture f([](const HttpRequest&) {
        return HttpReply{HttpReply::Action::Answer, 200, soapAnswerEnvelope("NFeStatusServico4", kStatusAnswer)};
    });
    for (int i = 0; i < 3; ++i) {
        const CallOutcome out =
            f.client.call(AuthorityMessage::Status, f.responder.url("/status"), consStatServXml(2, 35));
        ASSERT_EQ(out.delivery, Delivery::Answered) << out.problem;
        EXPECT_EQ(out.answer.status, 107);
        EXPECT_EQ(out.answer.reason, "Serviço em Operação");
    }
    // Three calls but one accepted connection: the transport has to keep it open between calls.
    EXPECT_EQ(f.responder.connectionsAccepted(), 1);
    const auto requests = f.responder.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/status");
    // SOAP 1.2 carries the action as a parameter of the content type, so the media type and the
    // operation are both looked for in the same header.
    EXPECT_NE(requests[0].contentType.find("application/soap+xml"), std::string::npos);
    EXPECT_NE(requests[0].contentType.find("NFeStatusServico4/nfeStatusServicoNF"), std::string::npos);
    // The responder sees this subject only if the client presented its certificate in the TLS
    // handshake.
    EXPECT_NE(requests[0].clientSubject.find(nfetest::testCertificate().subjectCommonName()), std::string::npos)
        << requests[0].clientSubject;
    EXPECT_NE(requests[0].body.find("<xServ>STATUS</xServ>"), std::string::npos);
}

TEST(AuthorityClient, AuthorizationKeepsTheSignatureAndMakesAValidNFeProc) {
    const std::string signedNFe = signInfNFe(nfetest::kSampleNFe, nfetest::testCertificate());
    // Declared before the Fixture because the handler writes to it by reference, so it outlives
    // the responder.
    std::string sentNFe;
    Fixture f([&](const HttpRequest& r) {
        // The NFe as the authority reads it out of the envelope.
        const std::size_t from = r.body.find("<NFe "), to = r.body.rfind("</NFe>");
        // The 6 is the length of "</NFe>", so that the closing tag is included. With `from` 100
        // and `to` 900 the length is 806, covering bytes 100 to 905.
        if (from != std::string::npos && to != std::string::npos) sentNFe = r.body.substr(from, to + 6 - from);
        return HttpReply{HttpReply::Action::Answer, 200, soapAnswerEnvelope("NFeAutorizacao4", authorizedAnswer(kKey))};
    });
    const CallOutcome out =
        f.client.call(AuthorityMessage::Authorization, f.responder.url("/aut"), enviNFeXml(signedNFe, "1"));
    ASSERT_EQ(out.delivery, Delivery::Answered) << out.problem;
    EXPECT_EQ(out.answer.status, 104);
    EXPECT_TRUE(verifyNFeSignature(sentNFe, nfetest::testCertificate()).valid);
    // A substring check, since the signed document may hold something outside the NFe element,
    // such as an XML declaration.
    EXPECT_NE(signedNFe.find(sentNFe), std::string::npos) << "the NFe goes out as the bytes it was signed in";
    const Protocol* protocol = protocolOf(out.answer, kKey);
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->status, 100);
    EXPECT_EQ(protocol->number, "135260000000001");
    // The signature is checked once more after the NFe is joined with its protocol, because the
    // wrapping must not alter what was signed.
    const std::string proc = nfeProcXml(signedNFe, protocol->xml);
    EXPECT_EQ(schemas().nfeProc().problems(proc), "");
    EXPECT_TRUE(verifyNFeSignature(proc, nfetest::testCertificate()).valid);
    // A key that is not in the answer gives null, so one NFe's protocol cannot be taken for
    // another's.
    EXPECT_EQ(protocolOf(out.answer, std::string(44, '1')), nullptr);
}

TEST(AuthorityClient, EveryFailedAnswerIsOfUnknownOutcome) {
    struct Case {
        const char* what;
        HttpReply reply;
    };
    const std::string wrongService = soapAnswerEnvelope("NFeAutorizacao4", kStatusAnswer);
    std::string invalid = kStatusAnswer;
    // 18 is the length of "<cStat>107</cStat>" (7 + 3 + 8). The result is still well-formed XML,
    // so it takes the schema to refuse it.
    invalid.replace(invalid.find("<cStat>107</cStat>"), 18, "<cStat>abc</cStat>");
    // The HTTP 500 case carries a perfectly good status answer, so that the HTTP code alone has to
    // make it fail.
    const Case cases[] = {
        {"connection cut after the request", {HttpReply::Action::CutConnection, 200, ""}},
        {"not XML", {HttpReply::Action::Answer, 200, "<html>erro"}},
        {"HTTP 500", {HttpReply::Action::Answer, 500, soapAnswerEnvelope("NFeStatusServico4", kStatusAnswer)}},
        {"SOAP fault",
         {HttpReply::Action::Answer, 200,
          R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"><e:Body><e:Fault/></e:Body></e:Envelope>)"}},
        {"another service's result", {HttpReply::Action::Answer, 200, wrongService}},
        {"answer its schema refuses", {HttpReply::Action::Answer, 200, soapAnswerEnvelope("NFeStatusServico4", invalid)}},
    };
    for (const Case& c : cases) {
        Fixture f([&](const HttpRequest&) { return c.reply; });
        const CallOutcome out = f.client.call(AuthorityMessage::Status, f.responder.url("/s"), consStatServXml(2, 35));
        // The request had already reached the responder, so the client cannot tell whether it was
        // acted on. Reporting NotSent would invite a caller to send it again as if nothing had
        // happened.
        EXPECT_EQ(out.delivery, Delivery::Unknown) << c.what;
        EXPECT_FALSE(out.problem.empty()) << c.what;
        // Some of these replies contain a readable 107; it must not leak into the outcome of a
        // failed call.
        EXPECT_EQ(out.answer.status, 0) << c.what;
    }
}

TEST(AuthorityClient, NothingSentWhenNoConnectionOrAnUntrustedAuthority) {
    Fixture f([](const HttpRequest&) { return HttpReply{}; });
    // A CA bundle that does not hold the responder's certificate.
    HttpsResponder other([](const HttpRequest&) { return HttpReply{}; });
    // This client trusts the certificate of `other` but calls f.responder. The handshake fails
    // before the request is written, which is why the outcome is NotSent and not Unknown.
    HttpsTransport untrusting(nfetest::testCertificate(),
                              {f.folder.write("other.pem", other.certificatePem()), 5000, 5000});
    AuthorityClient client(schemas(), untrusting);
    CallOutcome out = client.call(AuthorityMessage::Status, f.responder.url("/s"), consStatServXml(2, 35));
    EXPECT_EQ(out.delivery, Delivery::NotSent) << out.problem;
    EXPECT_TRUE(f.responder.requests().empty());
    // Here f.client has the right CA bundle, so the refused connection is the sole cause.
    const servertest::ClosedPort closed;
    out = f.client.call(AuthorityMessage::Status, "https://localhost:" + std::to_string(closed.port()) + "/s",
                        consStatServXml(2, 35));
    EXPECT_EQ(out.delivery, Delivery::NotSent) << out.problem;
}

TEST(AuthorityClient, ARequestItsSchemaRefusesIsNeverSent) {
    Fixture f([](const HttpRequest&) { return HttpReply{}; });
    // The schema check comes before the connection and throws instead of returning an outcome. The
    // bad values are 7 as the state code and "123" where a 44-digit key belongs.
    EXPECT_THROW(f.client.call(AuthorityMessage::Status, f.responder.url("/s"), consStatServXml(2, 7)), RequestError);
    EXPECT_THROW(f.client.call(AuthorityMessage::Consultation, f.responder.url("/s"), consSitNFeXml(2, "123")),
                 RequestError);
    EXPECT_TRUE(f.responder.requests().empty());
}

}  // namespace
