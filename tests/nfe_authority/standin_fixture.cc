#include "tests/nfe_authority/standin_fixture.h"

#include "db/demo/demo_catalog.h"
#include "db/demo/demo_certificates.h"
#include "tests/nfe_authority/xml_support.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>

namespace standintest {
namespace fs = std::filesystem;

namespace {

// Shared by all suites of the process and filled once; a non-empty list marks that setup as done.
std::vector<Company> companies;
std::unique_ptr<standin::SchemaSet> schemaSet;

std::string schemaFolder() {
    if (const char* env = std::getenv("INVOICE_NFE_SCHEMAS"); env && *env) return env;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    return (cache && *cache ? std::string(cache) : std::string(std::getenv("HOME")) + "/.cache") +
           "/invoice/nfe-schemas/PL_010b_V1.30";
}

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Searches depth first in document order, by local name in any namespace. An empty match in a
// subtree counts as not found one level up, so the search goes on: for "cStat" in
// <a><cStat/></a><b><cStat>100</cStat></b> the result is "100".
std::string findText(xmlNode* node, const std::string& name) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) {
            xmlChar* c = xmlNodeGetContent(n);
            std::string text = reinterpret_cast<const char*>(c);
            xmlFree(c);
            return text;
        }
        std::string inner = findText(n->children, name);
        if (!inner.empty()) return inner;
    }
    return {};
}

}  // namespace

// The process id keeps test processes that run at the same time out of each other's folders.
fs::path StandinTest::suiteFolder() {
    return fs::temp_directory_path() / ("nfe_standin_" + std::to_string(::getpid()));
}

void StandinTest::SetUpTestSuite() {
    // googletest calls this for every suite, but making the certificates and parsing the schemas
    // again would gain nothing.
    if (!companies.empty()) return;
    fs::create_directories(suiteFolder());
    const std::string ca =
        std::string(SOURCE_DIR) + "/scripts/make-test-ca " + (suiteFolder() / "ca").string() + " 127.0.0.1 >/dev/null";
    if (std::system(ca.c_str()) != 0) throw std::runtime_error("scripts/make-test-ca falhou");
    server::nfe::CompanyCertificates certificates;
    demo::useDemoCertificates(suiteFolder() / "certificados-teste", certificates, std::time(nullptr));
    // The catalogue's order decides which company is A and which is B. `at` throws when a company
    // has no certificate.
    for (const auto& company : demo::catalog().companies) {
        const auto& setting = certificates.at(company.code);
        companies.push_back({company.cnpj, {setting.file, firstLine(setting.passwordFile), company.cnpj}});
    }
    schemaSet = std::make_unique<standin::SchemaSet>(schemaFolder(), standin::serviceSchemaFiles());
}

// The suite's folder (CA, certificates) lives as long as the process.
const struct SuiteFolderRemover {
    // Runs when static objects are destroyed at exit. The error_code form is used because an
    // exception leaving a destructor would end the process.
    ~SuiteFolderRemover() {
        std::error_code ec;
        fs::remove_all(StandinTest::suiteFolder(), ec);
    }
} suiteFolderRemover;

const Company& StandinTest::companyA() { return companies.at(0); }
const Company& StandinTest::companyB() { return companies.at(1); }
// Valid only after SetUpTestSuite has run, since the pointer is null until then.
const standin::SchemaSet& answerSchemas() { return *schemaSet; }

void StandinTest::SetUp() {
    folder_ = suiteFolder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an interrupted run, or a test of the same name in another suite, may have left,
    // so the base starts empty.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    start();
}

void StandinTest::TearDown() {
    // The process goes first, as its base and control file lie in the folder removed next.
    standin_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void StandinTest::start(const std::vector<std::string>& settings) {
    // The old process is ended before a new one opens the same base. No file is deleted here, so a
    // restart goes on from the base and control file as they stand.
    if (standin_) standin_->kill();
    standin_.reset();
    std::vector<std::string> args = {"--base",
                                     (folder_ / "base.jsonl").string(),
                                     "--control",
                                     (folder_ / "control").string(),
                                     "--cert",
                                     (suiteFolder() / "ca" / "127.0.0.1.pem").string(),
                                     "--key",
                                     (suiteFolder() / "ca" / "127.0.0.1.key").string(),
                                     "--trust-p12-folder",
                                     (suiteFolder() / "certificados-teste").string(),
                                     "--schemas",
                                     schemaFolder()};
    // Each entry is a KEY=VALUE text and becomes a pair of arguments, "--set" and the entry.
    for (const auto& s : settings) {
        args.push_back("--set");
        args.push_back(s);
    }
    standin_ = std::make_unique<standin::StandinProcess>(STANDIN_BIN, args);
}

void StandinTest::control(const std::string& text) {
    const fs::path temporary = folder_ / "control.tmp";
    // The unnamed stream is closed, and so flushed, at the end of this statement. The rename then
    // swaps the full file in at once, so a reader sees the old content or the new, never a part.
    std::ofstream(temporary) << text;
    fs::rename(temporary, folder_ / "control");
}

std::unique_ptr<standin::SoapClient> StandinTest::client(const Company& company) const {
    // The client copies the address, so one made before a restart keeps the old process's address;
    // make a new one after `start`.
    return std::make_unique<standin::SoapClient>(standin_->url(), (suiteFolder() / "ca" / "ca.pem").string(),
                                                 company.signer.p12File, company.signer.password);
}

std::string StandinTest::dump() const {
    const std::string command = std::string(STANDIN_BIN) + " --dump " + (folder_ / "base.jsonl").string();
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string Ret::text(const std::string& name) const {
    // Parses the text anew at each call. An absent element, an empty one and malformed text all
    // give an empty string.
    standin::XmlDocument doc = standin::parseXml(xml);
    return doc ? findText(xmlDocGetRootElement(doc.get()), name) : std::string();
}

::testing::AssertionResult answered(const standin::SoapExchange& x, const std::string& schema, Ret& ret) {
    // The checks go from transport to content, so the failure names the first layer that broke.
    // `ret` is written only on success and otherwise keeps what it held.
    if (x.curlCode != 0) return ::testing::AssertionFailure() << "curl error " << x.curlCode;
    if (x.httpStatus != 200) return ::testing::AssertionFailure() << "HTTP " << x.httpStatus << ": " << x.body;
    if (x.message.empty()) return ::testing::AssertionFailure() << "no nfeResultMsg message in " << x.body;
    standin::XmlDocument doc = standin::parseXml(x.message);
    const std::string problems = doc ? answerSchemas().problems(schema, doc.get()) : "not well-formed";
    if (!problems.empty()) return ::testing::AssertionFailure() << schema << " refuses the answer: " << problems;
    ret.xml = x.message;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> innerStatuses(const Ret& ret, const std::string& container) {
    std::vector<std::string> out;
    standin::XmlDocument doc = standin::parseXml(ret.xml);
    for (xmlNode* c : standin::elementChildren(xmlDocGetRootElement(doc.get()))) {
        if (container != reinterpret_cast<const char*>(c->name)) continue;
        // Starts at the container's children, because findText also walks following siblings and
        // would otherwise run on into the next container. One without a cStat adds an empty
        // string, which keeps the positions in step.
        out.push_back(findText(c->children, "cStat"));
    }
    return out;
}

}  // namespace standintest
