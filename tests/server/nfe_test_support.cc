/*
 * Keeps the schema and the test certificate that NF-e tests share in function-local statics, so
 * the first caller builds them and simultaneous callers wait. The certificate is loaded from the
 * generated PKCS#12 with its own password, so asking for it also makes the package.
 */
#include "tests/server/nfe_test_support.h"

#include "server/nfe/self_signed_certificate.h"
#include "server/nfe/nfe_schema.h"

#include <ctime>
#include <filesystem>
#include <memory>

namespace nfetest {
namespace {

// The schema, or why there is none.
struct LoadedSchema {
    std::unique_ptr<server::nfe::NFeSchema> schema;
    std::string problem;
};

const LoadedSchema& loadedSchema() {
    static const LoadedSchema loaded = [] {
        LoadedSchema l;
        // The error is kept as text because an exception leaving a static's initializer would make
        // the next call try again. Later validations then report the same reason.
        try {
            l.schema = std::make_unique<server::nfe::NFeSchema>(schemaFolder());
        } catch (const std::exception& e) {
            l.problem = std::string(e.what()) + "; scripts/test and CI fetch the schemas with scripts/nfe-schemas";
        }
        return l;
    }();
    return loaded;
}

}  // namespace

std::string schemaFolder() { return server::nfe::defaultSchemaFolder(); }

::testing::AssertionResult isValidNFe(std::string_view xml) {
    const LoadedSchema& loaded = loadedSchema();
    if (!loaded.schema) return ::testing::AssertionFailure() << loaded.problem;
    const std::string problems = loaded.schema->problems(xml);
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nfe_v4.00.xsd refuses the note:\n" << problems;
}

const TestPkcs12& testPkcs12() {
    static const TestPkcs12 made = [] {
        TestPkcs12 p;
        // The password has blanks, a non-ASCII letter and XML metacharacters, so code that writes
        // it into a document has to escape it.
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
    static const server::nfe::Certificate certificate =
        server::nfe::Certificate::fromPkcs12(testPkcs12().bytes, testPkcs12().password, "de teste", "memória");
    return certificate;
}

}  // namespace nfetest
