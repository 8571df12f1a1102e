// The demo companies' test certificates: made once beside the store, kept while they
// serve, replaced when they no longer open or are about to end, never over a company's
// configured certificate.
#include "db/demo/demo_catalog.h"
#include "db/demo/demo_certificates.h"
#include "server/nfe/certificate.h"
#include "tests/server/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DemoCertificates : public ::testing::Test {
protected:
    servertest::ScratchFolder root_{"invoice_demo_cert"};
};

TEST_F(DemoCertificates, EveryDemoCompanySignsWithItsOwnTestCertificateBesideTheStore) {
    const fs::path folder = demo::demoCertificateFolder((root_ / "demo.db").string());
    EXPECT_EQ(folder, root_ / "certificados-teste");
    const std::time_t now = std::time(nullptr);
    server::nfe::CompanyCertificates settings;
    demo::useDemoCertificates(folder, settings, now);

    ASSERT_EQ(settings.size(), demo::catalog().companies.size());
    for (const demo::Company& company : demo::catalog().companies) {
        const auto c = server::nfe::loadCompanyCertificate(settings, company.code, now);
        EXPECT_EQ(c.subjectCommonName(), company.name + ":" + company.cnpj);
        EXPECT_GT(c.notAfter(), now + 300L * 86400);
        for (const std::string& file : {settings.at(company.code).file, settings.at(company.code).passwordFile}) {
            EXPECT_EQ(fs::path(file).parent_path(), folder);
            EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
                << file << " is readable by others";
        }
    }
    EXPECT_NE(contents(settings.at("01").passwordFile), contents(settings.at("02").passwordFile));

    // A second start keeps them.
    const std::string first = contents(settings.at("01").file);
    server::nfe::CompanyCertificates again;
    demo::useDemoCertificates(folder, again, now);
    EXPECT_EQ(contents(again.at("01").file), first);
}

TEST_F(DemoCertificates, ReplacesOnesThatNoLongerServeAndLeavesConfiguredCompaniesAlone) {
    const fs::path folder = root_ / "certificados-teste";
    const std::time_t now = std::time(nullptr);
    server::nfe::CompanyCertificates made;
    demo::useDemoCertificates(folder, made, now);
    const std::string first01 = contents(made.at("01").file), first02 = contents(made.at("02").file);

    std::ofstream(made.at("02").passwordFile) << "outra senha\n";  // no longer opens
    server::nfe::CompanyCertificates later{{"01", {"/etc/invoice/empresa01.p12", "/etc/invoice/empresa01.senha"}}};
    demo::useDemoCertificates(folder, later, now);
    EXPECT_EQ(later.at("01").file, "/etc/invoice/empresa01.p12") << "a configured certificate was replaced";
    EXPECT_EQ(contents(made.at("01").file), first01);
    EXPECT_NE(contents(later.at("02").file), first02);
    EXPECT_NO_THROW(server::nfe::loadCompanyCertificate(later, "02", now));

    // Eleven months on, less than 30 days are left: made anew.
    const std::time_t elevenMonths = now + 340L * 86400;
    server::nfe::CompanyCertificates renewed;
    demo::useDemoCertificates(folder, renewed, elevenMonths);
    EXPECT_NE(contents(renewed.at("01").file), first01);
    EXPECT_GT(server::nfe::loadCompanyCertificate(renewed, "01", elevenMonths).notAfter(), elevenMonths + 300L * 86400);
}

}  // namespace
