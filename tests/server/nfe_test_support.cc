#include "tests/server/nfe_test_support.h"

#include "server/nfe/self_signed_certificate.h"
#include "server/nfe/xml_document.h"

#include <libxml/xmlschemas.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace nfetest {
namespace {

void collect(void* messages, xmlErrorPtr error) {
    if (!error || !error->message) return;
    std::string text = error->message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    auto& out = *static_cast<std::string*>(messages);
    out += (out.empty() ? "" : "\n") + ("linha " + std::to_string(error->line) + ": " + text);
}

struct LoadedSchema {
    xmlSchema* schema = nullptr;
    std::string problem;  // why there is none
};

const LoadedSchema& loadedSchema() {
    static LoadedSchema loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::filesystem::path file = std::filesystem::path(schemaFolder()) / "nfe_v4.00.xsd";
        if (!std::filesystem::exists(file)) {
            loaded.problem = "the NF-e schemas are missing (" + file.string() +
                             "): run scripts/nfe-schemas, as scripts/test and CI do";
            return;
        }
        xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(file.c_str());
        std::string messages;
        xmlSchemaSetParserStructuredErrors(parser, collect, &messages);
        loaded.schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
        if (!loaded.schema) loaded.problem = "the NF-e schema " + file.string() + " does not load:\n" + messages;
    });
    return loaded;
}

}  // namespace

std::string schemaFolder() {
    if (const char* dir = std::getenv("INVOICE_NFE_SCHEMAS"); dir && *dir) return dir;
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) cache = xdg;
    else cache = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".cache";
    return (cache / "invoice" / "nfe-schemas" / "PL_010b_V1.30").string();
}

::testing::AssertionResult isValidNFe(std::string_view xml) {
    const LoadedSchema& loaded = loadedSchema();
    if (!loaded.schema) return ::testing::AssertionFailure() << loaded.problem;
    server::nfe::XmlDocument doc;
    try {
        doc = server::nfe::parseXml(xml);
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << e.what();
    }
    xmlSchemaValidCtxt* validation = xmlSchemaNewValidCtxt(loaded.schema);
    std::string messages;
    xmlSchemaSetValidStructuredErrors(validation, collect, &messages);
    const int result = xmlSchemaValidateDoc(validation, doc.get());
    xmlSchemaFreeValidCtxt(validation);
    if (result == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nfe_v4.00.xsd refuses the note:\n"
                                         << (messages.empty() ? "(no message)" : messages);
}

const TestPkcs12& testPkcs12() {
    static const TestPkcs12 made = [] {
        TestPkcs12 p;
        p.password = "senha de teste ç&<>";
        server::nfe::SelfSignedRequest r;
        r.holderName = "Exportadora de Teste Ltda.";
        r.cnpj = "47352186000101";
        r.password = p.password;
        r.validFrom = std::time(nullptr) - 86400;
        p.bytes = server::nfe::makeSelfSignedPkcs12(r);
        return p;
    }();
    return made;
}

const server::nfe::Certificate& testCertificate() {
    static const server::nfe::Certificate certificate = server::nfe::Certificate::fromPkcs12(
        testPkcs12().bytes, testPkcs12().password, "de teste", "memória");
    return certificate;
}

}  // namespace nfetest
