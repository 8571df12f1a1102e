// A company's signing certificate: loaded from its PKCS#12 file and password file as the
// server's settings name them; every way it can be unusable refused with a clear message
// that never shows the password.
#include "server/nfe/certificate.h"
#include "server/nfe/self_signed_certificate.h"
#include "server/settings.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using server::nfe::CertificateError;
using server::nfe::CompanyCertificates;
using server::nfe::loadCompanyCertificate;

class CompanyCertificate : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) { return dir_.write(name, bytes); }
    // Company 01 configured with `file` and a password file holding `password`.
    CompanyCertificates settingsFor(const std::string& file, const std::string& password) {
        // The counter gives each password its own file (senha1, senha2 and so on). The table of
        // refusals builds all its settings before loading one, and a shared name would leave every
        // case with the last password written.
        return {{"01", {file, write("senha" + std::to_string(++passwordFiles_), password)}}};
    }
    // The validity is set by the caller relative to now: a start 400 days ago with 365 days ended
    // 35 days ago.
    static std::string pkcs12(std::time_t validFrom, int days, const std::string& password = "segredo") {
        server::nfe::SelfSignedRequest r;
        // The holder's name and the CNPJ end up joined by a colon in the certificate's common
        // name.
        r.holderName = "Exportadora Vale Verde S.A.";
        r.cnpj = "47352186000101";
        r.password = password;
        r.validFrom = validFrom;
        r.validDays = days;
        r.keyBits = 1024;  // quicker to make; the size plays no part here
        return server::nfe::makeSelfSignedPkcs12(r);
    }
    // Returns the message instead of asserting, so one table can check many refusals. "(accepted)"
    // matches none of the expected texts, so a certificate that loads by mistake fails its case
    // with a readable reason.
    std::string refusal(const CompanyCertificates& settings, const std::string& company = "01") {
        try {
            loadCompanyCertificate(settings, company, std::time(nullptr));
        } catch (const CertificateError& e) {
            return e.what();
        }
        return "(accepted)";
    }

    servertest::ScratchFolder dir_{"invoice_cert"};
    int passwordFiles_ = 0;
};

TEST_F(CompanyCertificate, LoadsTheConfiguredFileWithThePasswordOnItsFirstLine) {
    const std::string file = write("empresa01.p12", nfetest::testPkcs12().bytes);
    // The same password bare, with a Unix line end, and with a Windows line end followed by a
    // second line: the line end must be cut off and the rest ignored.
    for (const std::string& passwordFile : {nfetest::testPkcs12().password, nfetest::testPkcs12().password + "\n",
                                            nfetest::testPkcs12().password + "\r\nsegunda linha\n"}) {
        const auto c = loadCompanyCertificate(settingsFor(file, passwordFile), "01", std::time(nullptr));
        EXPECT_EQ(c.subjectCommonName(), "Exportadora de Teste Ltda.:47352186000101");
        // Comparing the encoded certificate shows that it is the same one, not merely one with the
        // same name.
        EXPECT_EQ(c.derBase64(), nfetest::testCertificate().derBase64());
        EXPECT_LT(c.notBefore(), std::time(nullptr));
        EXPECT_GT(c.notAfter(), std::time(nullptr) + 300L * 86400);
    }
}

TEST_F(CompanyCertificate, RefusesWhatCannotSignWithAClearMessage) {
    const std::time_t now = std::time(nullptr);
    // In date and readable with "segredo", so the cases that use it fail for the password or the
    // settings alone.
    const std::string good = write("bom.p12", pkcs12(now - 86400, 365));
    const std::string missing = (dir_ / "nao-existe.p12").string();
    // `message` is a part of the expected text, not the whole: the two date cases stop just before
    // the date, which changes with the day of the run. A missing password file, an empty one and
    // none configured at all are three separate cases with different messages.
    struct Case {
        const char* what;
        CompanyCertificates settings;
        std::string message;
    } cases[] = {
        {"no setting for the company", {}, "Certificado da empresa 01 não configurado"},
        {"a missing file", settingsFor(missing, "segredo"), "Certificado da empresa 01 não encontrado: " + missing + "."},
        {"a wrong password", settingsFor(good, "errada"), "Senha do certificado da empresa 01 incorreta (" + good + ")."},
        {"no password file for a protected file",
         {{"01", {good, ""}}},
         "O certificado da empresa 01 (" + good +
             ") exige senha e nenhum arquivo de senha foi informado: informe nfe_certificate_password_file no servidor."},
        {"an empty password file", settingsFor(good, ""), "Senha do certificado da empresa 01 incorreta"},
        {"a missing password file",
         {{"01", {good, (dir_ / "sem-senha").string()}}},
         "Arquivo da senha do certificado da empresa 01 não encontrado: " + (dir_ / "sem-senha").string() + "."},
        {"a PEM file",
         settingsFor(write("cert.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"), "x"),
         "não é um certificado PKCS#12 (A1)"},
        {"an empty file", settingsFor(write("vazio.p12", ""), "x"), "não é um certificado PKCS#12 (A1)"},
        {"a truncated file", settingsFor(write("metade.p12", pkcs12(now, 365).substr(0, 400)), "segredo"),
         "não é um certificado PKCS#12 (A1)"},
        {"an expired certificate", settingsFor(write("velho.p12", pkcs12(now - 400L * 86400, 365)), "segredo"),
         "Certificado da empresa 01 vencido em "},
        {"a certificate not yet valid", settingsFor(write("futuro.p12", pkcs12(now + 10L * 86400, 365)), "segredo"),
         "Certificado da empresa 01 válido somente a partir de "},
    };
    for (const Case& c : cases) {
        const std::string message = refusal(c.settings);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        // Most of the cases configure "segredo" as the password, and the messages do quote file
        // paths, so this makes sure that the password itself is not quoted with them.
        EXPECT_EQ(message.find("segredo"), std::string::npos) << c.what << " shows the password: " << message;
    }
    // The file and password are good but belong to company 01; asking for 02 must not fall back to
    // the one entry there is.
    EXPECT_NE(refusal(settingsFor(good, "segredo"), "02").find("empresa 02 não configurado"), std::string::npos);
}

// Older A1 files use RC2 and 3DES, which OpenSSL keeps in its legacy provider. Each test
// runs in a process of its own, so nothing has loaded that provider yet.
TEST_F(CompanyCertificate, OpensAFileInTheOlderEncryption) {
    const std::string modern = write("moderno.p12", pkcs12(std::time(nullptr) - 86400, 365));
    const std::string legacy = (dir_ / "legado.p12").string();
    const std::string pem = (dir_ / "tudo.pem").string();
    // Goes through PEM because the export reads its certificate and key from there. -nodes leaves
    // the key unencrypted, so the second command needs no passphrase for its input, and && skips
    // it if the first one failed.
    const std::string command = "openssl pkcs12 -in '" + modern + "' -passin pass:segredo -nodes -out '" + pem +
                                "' 2>/dev/null && openssl pkcs12 -export -legacy -in '" + pem +
                                "' -passout pass:segredo -out '" + legacy + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto c = loadCompanyCertificate(settingsFor(legacy, "segredo"), "01", std::time(nullptr));
    EXPECT_EQ(c.subjectCommonName(), "Exportadora Vale Verde S.A.:47352186000101");
}

TEST_F(CompanyCertificate, KnowsWhichCnpjItWasIssuedTo) {
    // An ICP-Brasil e-CNPJ names its holder's CNPJ in an alternative name; the test
    // certificates in their common name.
    const std::string key = (dir_ / "chave.pem").string(), cert = (dir_ / "cert.pem").string();
    const std::string file = (dir_ / "ecnpj.p12").string();
    // The common name and the alternative name carry different CNPJs on purpose: 11111111000191
    // against 18903427000100. The value read back therefore tells which of the two was used.
    const std::string command =
        "openssl req -x509 -newkey rsa:1024 -nodes -days 2 -subj '/C=BR/O=ICP-Brasil/CN=EMPRESA X:11111111000191'"
        " -addext 'subjectAltName=otherName:2.16.76.1.3.3;UTF8:18903427000100' -keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null && openssl pkcs12 -export -in '" + cert + "' -inkey '" + key +
        "' -passout pass:x -out '" + file + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The last argument is the wording that names the certificate in messages; it reappears in the
    // text expected below.
    const auto ecnpj = server::nfe::Certificate::fromPkcs12File(file, "x", "da empresa 02");
    EXPECT_EQ(ecnpj.holderCnpj(), "18903427000100") << "the alternative name comes before the common name";
    EXPECT_NO_THROW(ecnpj.requireIssuedTo("18903427000100"));
    // Both numbers start with 18903427, the eight digits that identify the company; the remaining
    // six are the branch and the check digits, and may differ.
    EXPECT_NO_THROW(ecnpj.requireIssuedTo("18903427000281")) << "a branch of the same company";
    // Written as try and catch because the whole text is compared; reaching the line after the
    // call means that nothing was thrown.
    try {
        ecnpj.requireIssuedTo("47352186000101");
        ADD_FAILURE() << "another company's certificate was accepted";
    } catch (const CertificateError& e) {
        EXPECT_STREQ(e.what(),
                     "O certificado da empresa 02 foi emitido para o CNPJ 18903427000100, de outra empresa "
                     "que a do CNPJ 47352186000101.");
    }
    // With no CNPJ in an alternative name, the one after the colon in the common name is used.
    EXPECT_EQ(nfetest::testCertificate().holderCnpj(), "47352186000101");
}

TEST(CertificateSettings, NameAFileAndAPasswordFilePerCompany) {
    // Covers the accepted spellings together: value as a separate argument or after "=", company
    // "1" for "01", and a space after the colon. "1" and "01" have to land in the same entry,
    // which is why two companies are expected from three options.
    const auto s = server::parseSettings({"--nfe-certificate", "1:/etc/invoice/a.p12",
                                          "--nfe-certificate-password-file=01: /etc/invoice/a.senha",
                                          "--nfe-certificate", "02:/etc/invoice/b.p12"});
    ASSERT_EQ(s.nfeCertificates.size(), 2u);
    EXPECT_EQ(s.nfeCertificates.at("01").file, "/etc/invoice/a.p12");
    EXPECT_EQ(s.nfeCertificates.at("01").passwordFile, "/etc/invoice/a.senha");
    EXPECT_EQ(s.nfeCertificates.at("02").file, "/etc/invoice/b.p12");
    // A company without a password file keeps an empty path, the state that loading reports as no
    // password file given.
    EXPECT_EQ(s.nfeCertificates.at("02").passwordFile, "");
    // In turn: no company, no path, an empty company, and a company whose second character is the
    // control byte 1. The colon ends the hex escape, since it is not a hex digit.
    for (const char* bad : {"/etc/a.p12", "01:", ":/etc/a.p12", "0\x01:/a"})
        EXPECT_THROW(server::parseSettings({"--nfe-certificate", bad}), server::SettingsError) << bad;
}

}  // namespace
