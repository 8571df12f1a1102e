// What the server tells at start of the files that hold its secrets: files other users can
// read, NF-e certificates that will refuse notes or expire soon, an expired TLS certificate.
#include "server/certificate_expiry.h"
#include "server/secret_files.h"
#include "server/x509_dates.h"
#include "server/tls_key_pair.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

namespace servertest {
namespace {

constexpr std::time_t kDay = 24L * 3600;

std::string allOf(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

TEST(SecretFiles, WarnsOfEachSecretFileOtherUsersCanRead) {
    ScratchFolder dir("invoice_secrets");
    server::ServerSettings s;
    s.nfeCertificates["01"] = writeTestCertificate(dir.path());
    s.tlsKey = dir.write("tls.key", "chave");
    const std::time_t now = nfetest::testCertificate().notAfter() - 100 * kDay;
    for (const std::string& f : {s.tlsKey, s.nfeCertificates["01"].file, s.nfeCertificates["01"].passwordFile})
        chmod(f.c_str(), 0600);
    EXPECT_EQ(allOf(server::secretFileWarnings(s, now)), "");
    for (const std::string& f : {s.tlsKey, s.nfeCertificates["01"].file, s.nfeCertificates["01"].passwordFile}) {
        chmod(f.c_str(), 0644);
        const std::string warnings = allOf(server::secretFileWarnings(s, now));
        EXPECT_NE(warnings.find(f + " pode ser lido por outros usuários"), std::string::npos) << warnings;
        chmod(f.c_str(), 0600);
    }
}

TEST(SecretFiles, WarnsOfEachCertificateThatWillRefuseNotesOrExpiresWithin30Days) {
    ScratchFolder dir("invoice_secrets");
    const server::nfe::CertificateSetting good = writeTestCertificate(dir.path());
    const std::string wrongPassword = dir.write("errada.senha", "outra\n");
    for (const std::string& f : {good.file, good.passwordFile, wrongPassword}) chmod(f.c_str(), 0600);
    const std::time_t notAfter = nfetest::testCertificate().notAfter();
    struct Case {
        server::nfe::CertificateSetting setting;
        std::time_t now;
        std::string says;  // empty: no warning
    } const cases[] = {
        {good, notAfter - 60 * kDay, ""},
        {good, notAfter - 10 * kDay, "vence em"},
        {good, notAfter + kDay, "vencido em"},
        {{(dir / "ausente.p12").string(), good.passwordFile}, notAfter - 60 * kDay, "ausente.p12"},
        {{good.file, wrongPassword}, notAfter - 60 * kDay, "incorreta"},
    };
    for (const Case& c : cases) {
        server::ServerSettings s;
        s.nfeCertificates["01"] = c.setting;
        const std::string warnings = allOf(server::secretFileWarnings(s, c.now));
        if (c.says.empty()) {
            EXPECT_EQ(warnings, "");
        } else {
            EXPECT_NE(warnings.find("empresa 01"), std::string::npos) << warnings;
            EXPECT_NE(warnings.find(c.says), std::string::npos) << c.says << ": " << warnings;
        }
    }
}

// What the screen is told before a note: only a certificate that still signs and expires
// soon; one that cannot sign is left to the generation's refusal.
TEST(SecretFiles, TheScreenIsWarnedOnlyOfACompanysCertificateThatExpiresWithin30Days) {
    ScratchFolder dir("invoice_secrets");
    server::nfe::CompanyCertificates certificates;
    certificates["01"] = writeTestCertificate(dir.path());
    const std::time_t notAfter = nfetest::testCertificate().notAfter();
    struct Case {
        std::string company;
        std::time_t now;
        bool warned;
    } const cases[] = {
        {"01", notAfter - 31 * kDay, false}, {"01", notAfter - 29 * kDay, true},  {"01", notAfter - 3600, true},
        {"01", notAfter + kDay, false},      {"02", notAfter - 10 * kDay, false},
    };
    for (const Case& c : cases) {
        const std::string warning = server::companyCertificateWarning(certificates, c.company, c.now);
        if (!c.warned) {
            EXPECT_EQ(warning, "") << c.company << " at " << (notAfter - c.now) / kDay << " days";
            continue;
        }
        EXPECT_EQ(warning, "O certificado da empresa 01 vence em " + server::certificateDate(notAfter) +
                               ": renove-o antes disso, ou as Notas Fiscais da empresa serão recusadas.");
    }
}

// A self-signed TLS certificate and its key as PEM files, valid from `from` to `until`.
void writeTlsPair(const ScratchFolder& dir, std::time_t from, std::time_t until) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_time_adj_ex(X509_getm_notBefore(cert), 0, 0, &from);
    X509_time_adj_ex(X509_getm_notAfter(cert), 0, 0, &until);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen((dir / "tls.pem").c_str(), "w");
    PEM_write_X509(c, cert);
    std::fclose(c);
    FILE* k = std::fopen((dir / "tls.key").c_str(), "w");
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST(SecretFiles, AnExpiredTlsCertificateIsRefusedAtStart) {
    ScratchFolder dir("invoice_secrets");
    const std::time_t now = std::time(nullptr);
    writeTlsPair(dir, now - 10 * kDay, now + 10 * kDay);
    EXPECT_NO_THROW(server::loadKeyPair((dir / "tls.pem").string(), (dir / "tls.key").string()));
    writeTlsPair(dir, now - 10 * kDay, now - kDay);
    try {
        server::loadKeyPair((dir / "tls.pem").string(), (dir / "tls.key").string());
        ADD_FAILURE() << "an expired certificate was accepted";
    } catch (const server::SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "tls.pem").string() + " venceu em"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace servertest
