// Workstations: with the office CA configured, the server serves only connections that
// present a certificate it signed and that is not on its revocation list, read again when
// the list changes.
#include "server/server_runner.h"
#include "server/settings.h"
#include "tests/server/scratch_store.h"
#include "tests/server/server_fixture.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace servertest {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void makeCa(const fs::path& dir, const std::string& args) {
    const std::string cmd = std::string(MAKE_TEST_CA) + " '" + dir.string() + "' " + args + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class WorkstationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("workstation_test." + std::to_string(::getpid()));
        fs::remove_all(dir_);
        makeCa(dir_ / "escritorio", "localhost,127.0.0.1");
        makeCa(dir_ / "escritorio", "--estacao caixa-1 caixa-2");
        makeCa(dir_ / "outra", "intruso,127.0.0.1");
        makeCa(dir_ / "outra", "--estacao intruso");
        store_ = std::make_unique<storetest::ScratchStore>("sqlite");
        server::ServerSettings s;
        s.port = 0;
        s.database = store_->location();
        s.createStore = true;
        s.logLevel = server::LogLevel::Error;
        s.tlsCert = (dir_ / "escritorio" / "localhost.pem").string();
        s.tlsKey = (dir_ / "escritorio" / "localhost.key").string();
        s.tlsClientCa = (dir_ / "escritorio" / "ca.pem").string();
        s.tlsCrl = (dir_ / "escritorio" / "crl.pem").string();
        server_ = std::make_unique<server::ServerInstance>(s);
        server_->start();
    }
    void TearDown() override {
        server_.reset();
        store_.reset();
        fs::remove_all(dir_);
    }

    // A GetMax call from a workstation holding `ca`'s certificate `name` (empty: none).
    grpc::Status callFrom(const std::string& ca, const std::string& name) {
        grpc::SslCredentialsOptions tls;
        tls.pem_root_certs = readFile(dir_ / "escritorio" / "ca.pem");
        if (!name.empty()) {
            tls.pem_cert_chain = readFile(dir_ / ca / "estacoes" / (name + ".pem"));
            tls.pem_private_key = readFile(dir_ / ca / "estacoes" / (name + ".key"));
        }
        grpc::ChannelArguments args;
        args.SetSslTargetNameOverride("localhost");
        auto stub = cot06000::RdmInvoice::NewStub(grpc::CreateCustomChannel(
            "127.0.0.1:" + std::to_string(server_->port()), grpc::SslCredentials(tls), args));
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        cot06000::GetMaxRequest req;
        req.set_cd_filial("0001");
        cot06000::Result res;
        return stub->GetMax(&ctx, req, &res);
    }

    fs::path dir_;
    std::unique_ptr<storetest::ScratchStore> store_;
    std::unique_ptr<server::ServerInstance> server_;
};

TEST_F(WorkstationTest, OnlyTheOfficesWorkstationsAreServed) {
    EXPECT_TRUE(callFrom("escritorio", "caixa-1").ok());
    EXPECT_EQ(callFrom("escritorio", "").error_code(), grpc::StatusCode::UNAVAILABLE) << "no certificate";
    EXPECT_EQ(callFrom("outra", "intruso").error_code(), grpc::StatusCode::UNAVAILABLE) << "another CA's";
}

TEST_F(WorkstationTest, ARevokedWorkstationIsRefusedFromItsNextCallOn) {
    ASSERT_TRUE(callFrom("escritorio", "caixa-2").ok());
    makeCa(dir_ / "escritorio", "--revogar caixa-2");
    const grpc::Status refused = callFrom("escritorio", "caixa-2");
    EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(refused.error_message(), "O certificado desta estação foi revogado; peça um novo ao administrador.");
    EXPECT_TRUE(callFrom("escritorio", "caixa-1").ok());

    // A list that cannot be read, or is not the office CA's, lets no workstation in.
    fs::copy_file(dir_ / "outra" / "crl.pem", dir_ / "escritorio" / "crl.pem", fs::copy_options::overwrite_existing);
    const grpc::Status unverifiable = callFrom("escritorio", "caixa-1");
    EXPECT_EQ(unverifiable.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_NE(unverifiable.error_message().find("não pôde verificar o certificado"), std::string::npos)
        << unverifiable.error_message();
}

TEST(WorkstationSettings, OffLoopbackTheWorkstationsCertificatesAreRequired) {
    server::ServerSettings s;
    s.address = "0.0.0.0";
    s.tlsCert = "servidor.pem";
    s.tlsKey = "servidor.key";
    EXPECT_THROW(server::validateSettings(s), server::SettingsError);
    s.tlsClientCa = "ca.pem";
    EXPECT_NO_THROW(server::validateSettings(s));
    s.tlsCert = s.tlsKey = "";
    EXPECT_THROW(server::validateSettings(s), server::SettingsError) << "workstation certificates need TLS";
    s = {};
    s.tlsCrl = "crl.pem";
    EXPECT_THROW(server::validateSettings(s), server::SettingsError) << "a revocation list without its CA";
}

}  // namespace
}  // namespace servertest
