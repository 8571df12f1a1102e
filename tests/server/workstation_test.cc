// Workstations: with the office CA configured, the server serves only connections that
// present a certificate it signed and that is not on its revocation list, read again when
// the list changes.
#include "proto/session_metadata.h"
#include "server/access/password_hash.h"
#include "server/access/user_store.h"
#include "server/server_runner.h"
#include "server/settings.h"
#include "tests/server/scratch_store.h"
#include "tests/server/server_fixture.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace servertest {
namespace {

namespace fs = std::filesystem;

// Runs a live server over TLS and checks how calls end for a workstation whose certificate is
// good, absent, foreign, expired or revoked. SetUp builds two CA folders and starts the server on
// the first; stubOf turns a folder and a name into a channel holding that certificate, and
// callFrom makes one GetMax call through it. The tests steer the running server through the files
// under dir_, above all crl.pem. The last test starts no server and exercises the settings rules
// alone.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the CA script through the shell: the folder is quoted, while `args` is left bare so that it
// splits into separate words. ASSERT_ needs a void function and returns from this one alone, so
// the caller goes on after a failure.
void makeCa(const fs::path& dir, const std::string& args) {
    const std::string cmd = std::string(MAKE_TEST_CA) + " '" + dir.string() + "' " + args + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A workstation certificate the office CA signed, valid from ten days ago until `endDays`
// from now (negative: it has expired).
void makeWorkstation(const fs::path& ca, const std::string& name, long endDays) {
    BIO* in = BIO_new_file((ca / "ca.pem").c_str(), "r");
    X509* caCert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    in = BIO_new_file((ca / "ca.key").c_str(), "r");
    EVP_PKEY* caKey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_TRUE(caCert && caKey);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that may carry the extensions
    // added below.
    X509_set_version(cert, 2);
    // The offset also keeps the two certificates of SetUp apart: -1 gives 4999 and 1 gives 5001.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 5000 + endDays);  // apart from the script's serials
    X509_gmtime_adj(X509_getm_notBefore(cert), -10L * 86400);
    // Seconds from now: -1 ends the validity yesterday, still after its start ten days ago, so the
    // period is well formed and merely over.
    X509_gmtime_adj(X509_getm_notAfter(cert), endDays * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Must equal the CA's subject, or the verifier cannot link this certificate to its issuer.
    X509_set_issuer_name(cert, X509_get_subject_name(caCert));
    for (const auto& [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:FALSE"}, std::pair{NID_ext_key_usage, "clientAuth"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
        // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends
        // it.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields set above; a later change
    // would invalidate it. The call returns the signature's size, or 0 on failure.
    ASSERT_GT(X509_sign(cert, caKey, EVP_sha256()), 0);
    fs::create_directories(ca / "estacoes");
    BIO* out = BIO_new_file((ca / "estacoes" / (name + ".pem")).c_str(), "w");
    PEM_write_bio_X509(out, cert);
    BIO_free(out);
    out = BIO_new_file((ca / "estacoes" / (name + ".key")).c_str(), "w");
    // No cipher is given, so the key is written unencrypted and stubOf can hand the file's text
    // straight to gRPC.
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    X509_free(caCert);
}

class WorkstationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart; tests within one process share the name, hence
        // the removal before use.
        dir_ = fs::temp_directory_path() / ("workstation_test." + std::to_string(::getpid()));
        fs::remove_all(dir_);
        makeCa(dir_ / "escritorio", "localhost,127.0.0.1");
        makeCa(dir_ / "escritorio", "--estacao caixa-1 caixa-2");
        makeCa(dir_ / "outra", "intruso,127.0.0.1");
        makeCa(dir_ / "outra", "--estacao intruso");
        // makeWorkstation reads ca.pem and ca.key from the folder, so the CA has to exist by now.
        makeWorkstation(dir_ / "escritorio", "vencida", -1);
        makeWorkstation(dir_ / "escritorio", "em-dia", 1);
        store_ = std::make_unique<storetest::ScratchStore>("sqlite");
        server::ServerSettings s;
        // Port 0 lets the system pick a free port; stubOf asks the server which one it got.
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
        // The server goes first, as it works on the database of store_; the certificate files go
        // last.
        server_.reset();
        store_.reset();
        fs::remove_all(dir_);
    }

    // A channel of a workstation holding `ca`'s certificate `name` (empty: none).
    std::unique_ptr<cot06000::RdmInvoice::Stub> stubOf(const std::string& ca, const std::string& name) {
        grpc::SslCredentialsOptions tls;
        // Holds for `outra` too: the client accepts the server's certificate in each case, so a
        // refusal comes from the server's judgement of the client.
        tls.pem_root_certs = readFile(dir_ / "escritorio" / "ca.pem");
        if (!name.empty()) {
            tls.pem_cert_chain = readFile(dir_ / ca / "estacoes" / (name + ".pem"));
            tls.pem_private_key = readFile(dir_ / ca / "estacoes" / (name + ".key"));
        }
        grpc::ChannelArguments args;
        args.SetSslTargetNameOverride("localhost");
        return cot06000::RdmInvoice::NewStub(
            grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server_->port()), grpc::SslCredentials(tls), args));
    }

    // A GetMax call from that workstation, with the session `token` (empty: none).
    grpc::Status callFrom(const std::string& ca, const std::string& name, const std::string& token = {}) {
        grpc::ClientContext ctx;
        // Bounds a call that hangs; it would end as DEADLINE_EXCEEDED, which none of the tests
        // expects.
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
        if (!token.empty()) ctx.AddMetadata(cot06000::kSessionMetadataKey, token);
        cot06000::GetMaxRequest req;
        req.set_cd_filial("0001");
        cot06000::Result res;
        return stubOf(ca, name)->GetMax(&ctx, req, &res);
    }

    fs::path dir_;
    // Declared before server_, so that it outlives the server when members are destroyed in
    // reverse order.
    std::unique_ptr<storetest::ScratchStore> store_;
    std::unique_ptr<server::ServerInstance> server_;
};

TEST_F(WorkstationTest, OnlyTheOfficesWorkstationsAreServed) {
    EXPECT_TRUE(callFrom("escritorio", "caixa-1").ok());
    EXPECT_EQ(callFrom("escritorio", "").error_code(), grpc::StatusCode::UNAVAILABLE) << "no certificate";
    EXPECT_EQ(callFrom("outra", "intruso").error_code(), grpc::StatusCode::UNAVAILABLE) << "another CA's";
    // The counterpart of `vencida`: both come from makeWorkstation and differ in name, serial and
    // end date, so the refusal below is due to the expiry and not to how the certificate was
    // built.
    EXPECT_TRUE(callFrom("escritorio", "em-dia").ok());
    EXPECT_EQ(callFrom("escritorio", "vencida").error_code(), grpc::StatusCode::UNAVAILABLE) << "expired";
}

TEST_F(WorkstationTest, ASessionServesOnlyTheWorkstationThatOpenedIt) {
    {
        // The user is written straight into the server's database; the block closes this
        // connection before the login.
        auto db = store_->open();
        server::StoredUser u;
        u.name = "ana";
        u.roles = server::roles(server::Role::Consulta);
        // The minimum cost keeps the hashing quick.
        u.passwordHash = server::hashPassword("senha-de-teste", server::PasswordCost::minimum());
        server::addUser(*db, u);
    }
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    cot06000::LoginRequest login;
    login.set_usuario("ana");
    login.set_senha("senha-de-teste");
    cot06000::SessaoReply session;
    ASSERT_TRUE(stubOf("escritorio", "caixa-1")->Login(&ctx, login, &session).ok());
    // Two levels of success: the status above says the call went through, the reply's own result
    // says the login was accepted.
    ASSERT_TRUE(session.result().ok()) << session.result().message();

    EXPECT_TRUE(callFrom("escritorio", "caixa-1", session.token()).ok());
    // The token copied to another workstation of the office opens nothing there.
    const grpc::Status copied = callFrom("escritorio", "caixa-2", session.token());
    EXPECT_EQ(copied.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(copied.error_message(), "A sessão foi aberta em outra estação; entre com usuário e senha nesta.");
    EXPECT_TRUE(callFrom("escritorio", "caixa-1", session.token()).ok()) << "the session itself lives on";
}

TEST_F(WorkstationTest, ARevokedWorkstationIsRefusedFromItsNextCallOn) {
    // Proves the certificate was good beforehand, so the later refusal can only stem from the
    // revocation.
    ASSERT_TRUE(callFrom("escritorio", "caixa-2").ok());
    // Updates the CA's folder while the server runs; it is not restarted.
    makeCa(dir_ / "escritorio", "--revogar caixa-2");
    const grpc::Status refused = callFrom("escritorio", "caixa-2");
    // Unlike a missing or expired certificate, which ends in UNAVAILABLE, a revoked one gets a
    // status with a message the user can read.
    EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(refused.error_message(), "O certificado desta estação foi revogado; peça um novo ao administrador.");
    EXPECT_TRUE(callFrom("escritorio", "caixa-1").ok());

    // A list that cannot be read, or is not the office CA's, lets no workstation in.
    fs::copy_file(dir_ / "outra" / "crl.pem", dir_ / "escritorio" / "crl.pem", fs::copy_options::overwrite_existing);
    // caixa-1 was served a moment ago and its certificate has not changed; the replaced list alone
    // makes the difference.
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
    // TLS by itself is not enough on this address: without tlsClientCa the settings are refused.
    EXPECT_THROW(server::validateSettings(s), server::SettingsError);
    s.tlsClientCa = "ca.pem";
    EXPECT_NO_THROW(server::validateSettings(s));
    s.tlsCert = s.tlsKey = "";
    EXPECT_THROW(server::validateSettings(s), server::SettingsError) << "workstation certificates need TLS";
    // Back to the defaults, so the next refusal comes from tlsCrl without tlsClientCa and not from
    // the address set above.
    s = {};
    s.tlsCrl = "crl.pem";
    EXPECT_THROW(server::validateSettings(s), server::SettingsError) << "a revocation list without its CA";
}

}  // namespace
}  // namespace servertest
