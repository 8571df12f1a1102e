// A stand-in for one test: its own base and control file, the suite's test CA
// (made with scripts/make-test-ca) and the demo companies' test certificates as
// its trusted clients.
#pragma once

#include "tests/nfe_authority/schema_set.h"
#include "tests/nfe_authority/soap_client.h"
#include "tests/nfe_authority/standin_process.h"
#include "tests/nfe_authority/test_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace standintest {

// The two demo companies (different CNPJ bases) and their certificates.
struct Company {
    std::string cnpj;
    standin::Signer signer;
};

class StandinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts (again) the stand-in on this test's base, with `--set` settings.
    void start(const std::vector<std::string>& settings = {});
    // Replaces the control file's content (whole, as a reader sees it).
    void control(const std::string& text);
    std::unique_ptr<standin::SoapClient> client(const Company& company) const;
    // The base as --dump prints it.
    std::string dump() const;

    static const Company& companyA();
    static const Company& companyB();

public:
    static std::filesystem::path suiteFolder();

protected:
    std::filesystem::path folder_;
    std::unique_ptr<standin::StandinProcess> standin_;
};

// The official schemas, loaded once for the suite.
const standin::SchemaSet& answerSchemas();

// A ret... answer read: its cStat, and any element's text by local name (first
// found).
struct Ret {
    std::string xml;
    std::string text(const std::string& name) const;
    std::string cStat() const { return text("cStat"); }
};

// Succeeds when the exchange carried a message valid against `schema`; gives
// it.
::testing::AssertionResult answered(const standin::SoapExchange& x, const std::string& schema, Ret& ret);

// The cStat values of every protNFe/retEvento in order.
std::vector<std::string> innerStatuses(const Ret& ret, const std::string& container);

}  // namespace standintest
