// The certificate warning a workstation asks for before a note: the branch's company's
// certificate as the running server has it configured, and the note still made.
#include "server/nfe/self_signed_certificate.h"
#include "tests/server/server_fixture.h"

#include <fstream>

namespace servertest {
namespace {

// Asks GetAvisoCertificado for one branch and returns the reply's payload, the warning text; an
// empty payload means there is nothing to warn of. The call status and the ok() of the Result are
// both checked with EXPECT, so a failure is recorded and the payload is still returned for the
// caller's own check.
std::string avisoCertificado(cot06000::RdmInvoice::Stub& stub, const Metadata& metadata, const std::string& branch) {
    CallContext ctx(metadata);
    cot06000::FilialKey key;
    key.set_cd_filial(branch);
    cot06000::Result result;
    const grpc::Status st = stub.GetAvisoCertificado(&ctx, key, &result);
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_TRUE(result.ok()) << result.message();
    return result.payload();
}

// Company 01's certificate is good for a year.
using GoodCertificateTest = ServerTest;

TEST_P(GoodCertificateTest, NoWarningForAGoodCertificateNorAnUnknownBranch) {
    EXPECT_EQ(avisoCertificado(*stub_, metadata_, "0001"), "");
    // An unknown branch is answered with ok and no text, not with a refusal: the helper expects ok
    // here too.
    EXPECT_EQ(avisoCertificado(*stub_, metadata_, "9999"), "");
}

// Company 01's certificate expires in 10 days.
class ExpiringCertificateTest : public ServerTest {
protected:
    void adjustSettings(server::ServerSettings& s) override {
        server::nfe::SelfSignedRequest r;
        r.holderName = "Exportadora de Teste Ltda.";
        r.cnpj = "47352186000101";
        r.password = "senha curta";
        // One day back (86400 s) with 11 days of validity leaves 11 - 1 = 10 days from now.
        r.validFrom = std::time(nullptr) - 86400;
        r.validDays = 11;
        // Overwrites the file the settings already name, so the path stays as it was. The unnamed
        // stream closes at the end of the statement.
        std::ofstream(s.nfeCertificates["01"].file, std::ios::binary | std::ios::trunc)
            << server::nfe::makeSelfSignedPkcs12(r);
        std::ofstream(s.nfeCertificates["01"].passwordFile, std::ios::trunc) << r.password << "\n";
    }
};

TEST_P(ExpiringCertificateTest, EveryBranchOfTheCompanyIsWarnedAndTheNoteIsStillMade) {
    for (const char* branch : {"0001", "0002"}) {
        const std::string warning = avisoCertificado(*stub_, metadata_, branch);
        // Only the fixed start is compared; what follows "vence em " is left open, and a failure
        // prints the whole warning.
        EXPECT_NE(warning.find("O certificado da empresa 01 vence em "), std::string::npos) << branch << ": " << warning;
    }
    insertInvoiceWithTwoItems();
    cot06000::GeraNFReply reply;
    const grpc::Status st = geraNF("0001", "0000000001", reply);
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_FALSE(reply.nr_nota().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, GoodCertificateTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Engines, ExpiringCertificateTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace servertest
