// The connection over TLS to the real server program: the server's certificate must be
// signed by the configured roots; plain transport goes to loopback hosts only.
#include "host/net/net_connection.h"
#include "tools/server_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which setTlsRootCertificates takes as a
// request for plain transport.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A self-signed certificate for localhost and 127.0.0.1 (or for `dnsName` alone).
void makeCertificate(const fs::path& dir, const std::string& name, const std::string& dnsName = "") {
    const std::string subject = dnsName.empty() ? " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
                                                : " -subj /CN=" + dnsName + " -addext subjectAltName=DNS:" + dnsName;
    // Being self-signed, the .pem serves both as the server's certificate and as the root a client
    // must accept. The -nodes option leaves the key unencrypted, so the server can load it without
    // a passphrase. The openssl program must be on the path.
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2" +
                            subject + " -keyout '" + (dir / (name + ".key")).string() + "' -out '" +
                            (dir / (name + ".pem")).string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Each test gets its own certificates, server and store, so the tests do not depend on their
// order. SetUp leaves conn closed, because the tests choose the roots before opening it.
class TlsConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name is the same for the tests of one process; TearDown removes the directory, so
        // the next test starts with an empty one.
        dir = fs::temp_directory_path() / ("net_tls." + std::to_string(::getpid()));
        fs::create_directories(dir);
        makeCertificate(dir, "server");
        // A valid pair that the server does not use: its certificate serves as the wrong root, and
        // its key as one that does not fit server.pem.
        makeCertificate(dir, "other");
        server =
            std::make_unique<tools::ServerProcess>(tools::executableDir() + "/invoice_server",
                                                   std::vector<std::string>{"--db", (dir / "invoice.db").string(),
                                                                            "--create-store", "--log-level", "error",
                                                                            "--tls-cert", (dir / "server.pem").string(),
                                                                            "--tls-key", (dir / "server.key").string()});
        conn.setHost("127.0.0.1");  // the certificate names the address too
        conn.setPort(server->port());
        conn.setDeadlineMs(1500);  // plain transport to a TLS server waits for it
    }
    void TearDown() override {
        // The client closes first, then the server stops, and last its files are removed.
        conn.Close();
        server.reset();
        fs::remove_all(dir);
    }
    fs::path dir;
    std::unique_ptr<tools::ServerProcess> server;
    host::TNetConnection conn;
};

TEST_F(TlsConnectionTest, ConnectsOnlyWhenTheServersCertificateIsTrusted) {
    // Both certificates carry the same names, so the refusal can come from the signature alone.
    conn.setTlsRootCertificates(readFile(dir / "other.pem"));
    EXPECT_THROW(conn.Open(), host::ServerUnavailable);
    conn.setTlsRootCertificates("");  // plain transport to a TLS server
    EXPECT_THROW(conn.Open(), host::ServerUnavailable);
    EXPECT_FALSE(conn.Connected());

    // The same object opens after two refusals, so a failed Open must leave conn usable with new
    // roots.
    conn.setTlsRootCertificates(readFile(dir / "server.pem"));
    conn.Open();
    // A call with a non-empty answer shows that the channel carries data, beyond the handshake.
    EXPECT_TRUE(host::checkResult(conn.AppServer().GetMax("0001")).size() > 0);
}

// A handshake refused for the certificate says what is wrong with it, not that the server
// may not be running.
TEST_F(TlsConnectionTest, ARefusedCertificateIsNamedWithWhatIsWrong) {
    conn.setTlsRootCertificates(readFile(dir / "other.pem"));
    try {
        conn.Open();
        ADD_FAILURE() << "a certificate of another authority was accepted";
    } catch (const host::ServerUnavailable& e) {
        // The whole text is compared, so a change of wording in the client must be repeated here.
        EXPECT_EQ(std::string(e.what()),
                  "O certificado do servidor de aplicação em 127.0.0.1:" + std::to_string(server->port()) +
                      " não é aceito: não foi emitido por uma autoridade certificadora que "
                      "esta estação aceita (a configurada em server/ca).");
    }

    makeCertificate(dir, "elsewhere", "app1.example");
    // A second server beside the fixture's, with its own database and a certificate issued for
    // another name.
    const tools::ServerProcess elsewhere(tools::executableDir() + "/invoice_server",
                                         std::vector<std::string>{"--db", (dir / "elsewhere.db").string(),
                                                                  "--create-store", "--log-level", "error",
                                                                  "--tls-cert", (dir / "elsewhere.pem").string(),
                                                                  "--tls-key", (dir / "elsewhere.key").string()});
    host::TNetConnection other;
    other.setHost("127.0.0.1");
    other.setPort(elsewhere.port());
    other.setDeadlineMs(1500);
    // The right root is accepted here, which leaves the host name as the one thing wrong.
    other.setTlsRootCertificates(readFile(dir / "elsewhere.pem"));
    try {
        other.Open();
        ADD_FAILURE() << "a certificate of another host was accepted";
    } catch (const host::ServerUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("não é aceito: foi emitido para app1.example, não para 127.0.0.1."),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(TlsConnectionTest, CertificateThatIsNotOfItsKeyIsNamedAtStart) {
    const std::string cert = (dir / "server.pem").string(), otherKey = (dir / "other.key").string();
    // Used once as the certificate and once as the key, to get a separate message for each role.
    std::ofstream(dir / "garbage.pem") << "not a certificate";
    struct Case {
        std::string cert, key, fragment;
    } cases[] = {
        {cert, otherKey, "o certificado TLS " + cert + " não corresponde à chave " + otherKey},
        {(dir / "garbage.pem").string(), otherKey, "não é um certificado PEM válido"},
        {cert, (dir / "garbage.pem").string(), "não é uma chave privada PEM válida"},
    };
    // The first case pairs two valid files that do not belong together; the other two replace one
    // of them with text that is not PEM. In the second case the key does not fit either, but the
    // unreadable certificate is what must be reported.
    for (const Case& c : cases) {
        try {
            // The constructor itself must throw when the program refuses to start, carrying the
            // server's message.
            tools::ServerProcess bad(tools::executableDir() + "/invoice_server",
                                     {"--db", (dir / "bad.db").string(), "--create-store", "--tls-cert", c.cert,
                                      "--tls-key", c.key});
            ADD_FAILURE() << "started with " << c.cert << " and " << c.key;
        } catch (const platform::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.fragment));
            // The certificate problem must not be reported as a failure to listen on the port.
            EXPECT_THAT(e.what(), Not(HasSubstr("escutar em")));
        }
    }
}

// No roots are set, so the transport would be plain. The address belongs to a block reserved for
// documentation, and the refusal must be the demand for TLS, not a failed attempt to reach the
// host.
TEST(PlainConnection, IsRefusedTowardsAHostThatIsNotLoopback) {
    host::TNetConnection conn;
    conn.setHost("192.0.2.10");
    conn.setPort(47060);
    try {
        conn.Open();
        FAIL() << "plain connection to a remote host";
    } catch (const host::ServerUnavailable& e) {
        EXPECT_THAT(e.what(), HasSubstr("192.0.2.10:47060 exige TLS"));
    }
}

}  // namespace
