// invoice_nfe_check on saved notes: a good one passes both checks; a changed one, another
// company's certificate or absent schemas fail, saying why.
#include "server/nfe/nfe_signature.h"
#include "server/nfe/self_signed_certificate.h"
#include "tests/server/nfe_sample.h"
#include "tests/server/nfe_test_support.h"
#include "tests/server/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the checker program through the shell and judges it by its exit code and the text it
// prints. Before each test the sample note is signed again; the tests then write it, whole or
// altered, to a scratch folder together with certificates and password files, and pass the quoted
// paths on the command line. One test covers notes that pass, the other a table of failures, each
// with its own exit code and message.
struct CheckRun {
    // The program's own code, or -1 if it could not be started or did not exit normally, for
    // instance when killed by a signal.
    int exitCode;
    std::string output;
};

CheckRun runCheck(const std::string& arguments) {
    // The arguments reach the shell as they are, so callers quote their paths. Redirecting stderr
    // into the pipe lets tests find error texts and normal output in one string.
    const std::string command = std::string(NFE_CHECK_BIN) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    CheckRun r{-1, {}};
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    // Closed only after the output is read to its end, so the program is not cut off while
    // writing. pclose gives a wait status, not an exit code, and WEXITSTATUS is meaningful only if
    // WIFEXITED holds.
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class NFeCheckProgram : public ::testing::Test {
protected:
    void SetUp() override { signed_ = server::nfe::signInfNFe(nfetest::kSampleNFe, nfetest::testCertificate()); }
    // The file's path, quoted for the shell.
    std::string write(const std::string& name, const std::string& bytes) { return "'" + dir_.write(name, bytes) + "'"; }
    std::string schemas() const { return "--schemas '" + nfetest::schemaFolder() + "'"; }

    servertest::ScratchFolder dir_{"invoice_nfe_check"};
    // The note as signed with the test certificate; tests copy it before altering it.
    std::string signed_;
};

TEST_F(NFeCheckProgram, ASavedNotePassesWithTheCompanysCertificateOrTheOneItCarries) {
    const std::string note = write("nota.xml", signed_);
    const std::string p12 = write("empresa.p12", nfetest::testPkcs12().bytes);
    // The line end is not part of the password, so this run passes only if the program drops it
    // when reading the file.
    const std::string password = write("senha", nfetest::testPkcs12().password + "\n");
    // The empty second entry leaves out both options, so the program falls back on the certificate
    // inside the XML and must say so: "contido no XML" instead of "informado".
    for (const std::string& certificate : {"--certificate " + p12 + " --password-file " + password, std::string()}) {
        const CheckRun r = runCheck(note + " " + certificate + " " + schemas());
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // The expected text stops just before the expiry date, which is not pinned down here.
        EXPECT_NE(r.output.find("Assinatura: válida, do certificado " +
                                std::string(certificate.empty() ? "contido no XML" : "informado") +
                                " (Exportadora de Teste Ltda.:47352186000101, válido até "),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("Esquema nfe_v4.00.xsd: válido"), std::string::npos) << r.output;
    }
}

TEST_F(NFeCheckProgram, SaysWhatIsWrong) {
    server::nfe::SelfSignedRequest other;
    other.holderName = "Outra";
    other.cnpj = "18903427000100";
    other.password = "x";
    // Valid since a day ago (86400 s), so the mismatch of company is the reason for refusal and
    // not the dates.
    other.validFrom = std::time(nullptr) - 86400;
    other.keyBits = 1024;
    std::string tampered = signed_;
    // The 14 characters are the 7 of the tag and the 7 of the amount. Only the first digit
    // changes, so the file stays well-formed XML and just the signed content differs.
    tampered.replace(tampered.find("<vProd>1234.56"), 14, "<vProd>9234.56");
    std::string twice = signed_;
    const auto sigAt = twice.find("<Signature");
    // find gives the start of the closing tag; adding its length makes the copied range cover the
    // whole element.
    const auto sigEnd = twice.find("</Signature>") + std::string_view("</Signature>").size();
    twice.insert(sigEnd, twice.substr(sigAt, sigEnd - sigAt));
    struct Case {
        const char* what;
        // write() runs while the table is being built, so all files exist before the first run. A
        // file name reused with other bytes would therefore change an earlier case.
        std::string arguments;
        // 1 when a check fails or the certificate cannot be used, 2 when no note was named or the
        // file cannot be read.
        int exitCode;
        const char* says;
    } cases[] = {
        {"a changed value", write("alterada.xml", tampered) + " " + schemas(), 1, "foi alterado depois de assinado"},
        {"another company's certificate",
         write("nota.xml", signed_) + " --certificate " + write("outra.p12", server::nfe::makeSelfSignedPkcs12(other)) +
             " --password-file " + write("outra.senha", "x") + " " + schemas(),
         1, "não é o certificado esperado"},
        {"a wrong password",
         write("n.xml", signed_) + " --certificate " + write("e.p12", nfetest::testPkcs12().bytes) +
             " --password-file " + write("errada", "errada"),
         1, "Senha do certificado informado incorreta"},
        {"no password file", write("n3.xml", signed_) + " --certificate " + write("e2.p12", nfetest::testPkcs12().bytes),
         1, "exige senha e nenhum arquivo de senha foi informado: informe --password-file."},
        {"an unsigned note", write("sem.xml", std::string(nfetest::kSampleNFe)) + " " + schemas(), 1,
         "Assinatura da NF-e inválida: a NF-e não está assinada."},
        {"a note signed twice", write("duas.xml", twice) + " " + schemas(), 1,
         "Assinatura da NF-e inválida: a NF-e tem mais de uma assinatura."},
        {"a file that is not XML", write("texto.xml", "NFe 1234") + " " + schemas(), 1,
         "Assinatura da NF-e inválida: o arquivo não é um XML válido"},
        {"absent schemas", write("nota2.xml", signed_) + " --schemas '" + (dir_ / "nada").string() + "'", 1,
         "Esquema nfe_v4.00.xsd: não conferido: esquema da NF-e ausente"},
        {"no file", "", 2, "uso: invoice_nfe_check"},
        {"a file that is not there", "'" + (dir_ / "nao.xml").string() + "'", 2, "não foi possível ler"},
    };
    for (const Case& c : cases) {
        const CheckRun r = runCheck(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ":\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ":\n" << r.output;
    }
}

}  // namespace
