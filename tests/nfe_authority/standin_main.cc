// nfe_authority_standin: a stand-in for the tax authority's NF-e 4.00 web
// services, for tests only. See README.md beside this file for its options and
// fault modes.
#include "proto/listening_line.h"
#include "tests/nfe_authority/authority.h"
#include "tests/nfe_authority/authority_base.h"
#include "tests/nfe_authority/fault_control.h"
#include "tests/nfe_authority/https_server.h"
#include "tests/nfe_authority/schema_set.h"
#include "tests/nfe_authority/soap_envelope.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

using namespace standin;

// Port 0 lets the system choose a free one. A non-empty `dumpFile` selects the dump mode, in which
// the other options go unused.
struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    TlsSettings tls;
    std::string schemas, baseFile, controlFile, dumpFile;
    FaultSettings faults;
    AuthorityConfig authority;
};

// A set but empty variable counts as unset. HOME is tested because a std::string cannot be built
// from a null pointer.
std::string defaultSchemas() {
    if (const char* env = std::getenv("INVOICE_NFE_SCHEMAS"); env && *env) return env;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = cache && *cache ? std::string(cache) : std::string(home ? home : "") + "/.cache";
    return base + "/invoice/nfe-schemas/PL_010b_V1.30";
}

// Exits with 2 for a wrong command line, apart from the 1 that main returns for a failure at run
// time.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "nfe_authority_standin: " << problem << "\n"
              << "uso: nfe_authority_standin --base ARQUIVO --cert PEM --key PEM "
                 "(--trust PEM | --trust-p12-folder PASTA)...\n"
              << "       [--host 127.0.0.1] [--port 0] [--schemas PASTA] "
                 "[--control ARQUIVO] [--set CHAVE=VALOR]...\n"
              << "       [--environment 1|2]\n"
              << "     nfe_authority_standin --dump ARQUIVO\n";
    std::exit(2);
}

// Reads from left to right: a repeated single option replaces the earlier one, the trust options
// add up, and settings are applied in the order given.
Options parse(int argc, char** argv) {
    Options o;
    o.schemas = defaultSchemas();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves `i` onto it, so the loop does not read it as an
        // option: for "--port 8080" at i = 1 it returns argv[2] and leaves i at 2, and the loop
        // goes on at 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " requer um valor");
            return argv[++i];
        };
        if (a == "--host") o.host = value();
        else if (a == "--port") o.port = std::atoi(value().c_str());
        else if (a == "--cert") o.tls.certificateFile = value();
        else if (a == "--key") o.tls.keyFile = value();
        else if (a == "--trust") o.tls.trustedFiles.push_back(value());
        else if (a == "--trust-p12-folder") o.tls.trustedP12Folders.push_back(value());
        else if (a == "--schemas") o.schemas = value();
        else if (a == "--base") o.baseFile = value();
        else if (a == "--control") o.controlFile = value();
        else if (a == "--dump") o.dumpFile = value();
        else if (a == "--environment") o.authority.environment = value();
        else if (a == "--set") {
            try {
                applySetting(o.faults, value());
            } catch (const std::invalid_argument& e) {
                usage(e.what());
            }
        } else usage("opção desconhecida: " + a);
    }
    // A dump needs nothing but its file, so it leaves before the checks of what a server requires.
    if (!o.dumpFile.empty()) return o;
    if (o.baseFile.empty()) usage("--base é obrigatório");
    if (o.tls.certificateFile.empty() || o.tls.keyFile.empty()) usage("--cert e --key são obrigatórios");
    if (o.authority.environment != "1" && o.authority.environment != "2") usage("--environment é 1 ou 2");
    return o;
}

// A start tag that breaks off, then 256 bytes. As 37 is odd, the formula gives each byte value
// exactly once, beginning 11, 48, 85, so the text is no XML and is the same on every run.
std::string garbage() {
    std::string bytes = "<?xml version=\"1.0\"?><soap:Env";
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

// Gives 0 for every other mode, which `handle` takes as leave to answer normally.
int unavailableCode(FaultMode mode) {
    return mode == FaultMode::Unavailable108 ? 108 : mode == FaultMode::Unavailable109 ? 109 : 0;
}

HttpReply cut() {
    HttpReply reply;
    reply.kind = HttpReply::Kind::Cut;
    return reply;
}

HttpReply fault(int status, const std::string& reason) {
    HttpReply reply;
    reply.status = status;
    reply.body = soapFault(reason);
    return reply;
}

// Takes one request through the HTTP checks, the envelope, the fault decision, the authority and a
// schema check of the answer. The decision depends on the service, so it comes after unwrapping,
// and a request refused before that never reaches it.
HttpReply handle(const HttpRequest& http, Authority& authority, const SchemaSet& schemas, FaultControl& faults) {
    if (http.method != "POST") return fault(405, "somente POST");
    // Only the start is compared, since parameters such as "; charset=utf-8" may follow.
    if (http.contentType.rfind("application/soap+xml", 0) != 0)
        return fault(415, "Content-Type deve ser application/soap+xml (SOAP 1.2)");
    SoapRequest soap = unwrapRequest(http.body);
    if (soap.service.empty()) return fault(400, soap.problem);
    const FaultDecision decision = faults.decide(soap.service);
    // Called at two points, so that a delay comes before a cut or before the reply but does not
    // hold back the processing.
    auto wait = [&] {
        if (decision.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(decision.delayMs));
    };
    // Cuts before the authority is called, so the request leaves no trace there. The cut further
    // down comes after processing; to the client both look like a lost connection.
    if (decision.mode == FaultMode::DropBefore) {
        wait();
        std::fprintf(stderr, "%s: conexão cortada antes de processar\n", soap.service.c_str());
        return cut();
    }
    // Borrows the message from `soap`, which must outlive the request. The offset is in seconds:
    // 3600 sets the authority's clock an hour ahead.
    Request request{soap.service,          soap.message.get(),
                    http.clientCnpj,       std::time(nullptr) + decision.clockOffset,
                    decision.receiptPolls, decision.mode == FaultMode::Async};
    const int unavailable = unavailableCode(decision.mode);
    const Answer answer = unavailable ? authority.unavailable(request, unavailable) : authority.answer(request);
    if (answer.xml.empty()) return fault(400, "serviço desconhecido: " + soap.service);
    // Every answer is checked against its own schema: one that is not valid is
    // the stand-in's fault, and says so rather than pass for the authority's.
    XmlDocument own = parseXml(answer.xml);
    const std::string problems = own ? schemas.problems(answer.schema, own.get()) : "resposta mal formada";
    if (!problems.empty()) {
        std::fprintf(stderr, "%s: resposta fora do esquema %s: %s\n", soap.service.c_str(), answer.schema.c_str(),
                     problems.c_str());
        return fault(500, "resposta do substituto fora do esquema " + answer.schema + ": " + problems);
    }
    wait();
    if (decision.dropAfter) {
        std::fprintf(stderr, "%s: processado, conexão cortada antes da resposta\n", soap.service.c_str());
        return cut();
    }
    HttpReply reply;
    // Garbage replaces only the reply; by now the authority has dealt with the request as usual.
    reply.body = decision.mode == FaultMode::Garbage ? garbage() : wrapAnswer(soap.service, answer.xml);
    return reply;
}

}  // namespace

int main(int argc, char** argv) {
    // Without this, writing to a connection the client has closed would end the process; ignored,
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    const Options options = parse(argc, argv);
    try {
        if (!options.dumpFile.empty()) {
            std::cout << AuthorityBase(options.dumpFile).dumpJson();
            return 0;
        }
        const SchemaSet schemas(options.schemas, serviceSchemaFiles());
        AuthorityBase base(options.baseFile);
        Authority authority(base, schemas, options.authority);
        FaultControl faults(options.faults, options.controlFile);
        // The handler holds the objects above by reference. Declared last, the server is destroyed
        // first, so they outlive it.
        HttpsServer server(options.tls, [&](const HttpRequest& r) { return handle(r, authority, schemas, faults); });
        const int port = server.listen(options.host, options.port);
        // Printed only once the port is open, with the number `listen` returned rather than the 0
        // that may have been asked for. The flush by endl lets a parent process reading through a
        // pipe see the line at once.
        std::cout << rdm::listeningLine(options.host + ":" + std::to_string(port)) << std::endl;
        server.run();
    } catch (const std::exception& e) {
        std::cerr << "nfe_authority_standin: " << e.what() << "\n";
        return 1;
    }
}
