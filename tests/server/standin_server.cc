/*
 * Runs the server against a separate process that plays the tax authority, then checks a note's
 * result on both sides. The settings hook builds a scratch folder with test certificates, starts
 * the process and writes its URL into the server's settings for six services. A test can then make
 * a note, pass it through the sender until its state settles, and compare the stored note with the
 * text dumped from the process's base. The folder and the port outlive a restart of the process,
 * so its base file and its address stay the same.
 */
#include "tests/server/standin_server.h"

#include "server/nfe/authority_client.h"
#include "server/nfe/nfe_signature.h"
#include "server/note_sender.h"
#include "tests/server/nfe_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace servertest {

namespace fs = std::filesystem;

// The search resumes one character after each match starts, so overlapping matches count too: "aa"
// is found twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void StandinServerTest::adjustSettings(server::ServerSettings& s) {
    // The process id keeps runs at the same time apart. A parameterised test's name holds a slash,
    // as in Name/sqlite, so the path gains a level, which create_directories makes as well.
    folder_ = fs::temp_directory_path() / ("standin_server_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::string ca =
        std::string(SOURCE_DIR) + "/scripts/make-test-ca " + (folder_ / "ca").string() + " 127.0.0.1 >/dev/null";
    ASSERT_EQ(std::system(ca.c_str()), 0);
    // This must come before the URLs are set. On the first start port_ is 0, and the port in use
    // is known only once the process runs.
    startStandin({});
    s.nfeCaBundle = (folder_ / "ca" / "ca.pem").string();
    s.nfeStatusIntervalS = 0;
    for (const char* service : {"NFeStatusServico", "NFeAutorizacao", "NFeRetAutorizacao", "NFeConsultaProtocolo",
                                "NFeRecepcaoEvento", "NFeInutilizacao"})
        s.nfeUrls[std::string("SP:homologacao:") + service] = standin_->url();
    // Copied last, so that it holds the certificate path and the URLs set above.
    settings_ = s;
}

void StandinServerTest::TearDown() {
    ServerTest::TearDown();
    standin_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void StandinServerTest::startStandin(const std::vector<std::string>& settings) {
    // The old process must be gone before the new one is made, since both use the same port and
    // base. Assigning the new pointer alone would build the new one first.
    standin_.reset();
    std::vector<std::string> args = {"--base",
                                     (folder_ / "base.jsonl").string(),
                                     "--control",
                                     (folder_ / "control").string(),
                                     "--cert",
                                     (folder_ / "ca" / "127.0.0.1.pem").string(),
                                     "--key",
                                     (folder_ / "ca" / "127.0.0.1.key").string(),
                                     "--trust-p12-folder",
                                     certificateFolder_.string(),
                                     "--schemas",
                                     nfetest::schemaFolder(),
                                     "--port",
                                     std::to_string(port_)};
    for (const auto& s : settings) {
        args.push_back("--set");
        args.push_back(s);
    }
    standin_ = std::make_unique<standin::StandinProcess>(STANDIN_BIN, args);
    port_ = standin_->port();  // a restart keeps the URL the server was given
}

void StandinServerTest::control(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is complete before
    // the rename puts it in place. A reader sees the old file or the new one, not half of one.
    std::ofstream(folder_ / "control.new") << text;
    fs::rename(folder_ / "control.new", folder_ / "control");
}

std::string StandinServerTest::dump(const fs::path& base) {
    const std::string command =
        std::string(STANDIN_BIN) + " --dump " + (base.empty() ? folder_ / "base.jsonl" : base).string();
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    // If the pipe did not open, the loop ends at once and the result is empty. Only n bytes are
    // appended, because the buffer has no terminating zero.
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pipe) ::pclose(pipe);
    return out;
}

server::NoteRef StandinServerTest::makeNote(const std::string& number) {
    insertInvoice("0001", number, "C1", date(2026, 12, 18));
    insertItem("0001", number, "1", "P1", 100, 110);
    cot06000::GeraNFReply reply;
    const grpc::Status st = geraNF("0001", number, reply);
    EXPECT_TRUE(st.ok()) << st.error_message();
    // The reply gives the number but the series is read from the store, from the invoice's row
    // whose DTLIBERACAONF is still null.
    return {"0001", text("SELECT CDSERIE FROM NOTAFISCAL WHERE NRINVOICE = '" + number + "' AND DTLIBERACAONF IS NULL"),
            reply.nr_nota()};
}

server::NoteLife StandinServerTest::settle(const server::NoteRef& n) {
    // The state is read afresh after each pass. A note still waiting after six passes is returned
    // as it is, so the caller's check fails instead of the test hanging. The note must already be
    // stored, since the read is dereferenced.
    for (int pass = 0; pass < 6; ++pass) {
        server_->noteSender().process(n);
        server::NoteLife l = *server::readNoteLife(*db_, n);
        if (l.state != "Pendente" && l.state != "Em processamento") return l;
    }
    return *server::readNoteLife(*db_, n);
}

void StandinServerTest::expectAuthorizedOnce(const server::NoteLife& l) {
    EXPECT_EQ(l.state, "Autorizada") << l.code << " " << l.reason;
    EXPECT_FALSE(l.protocol.empty());
    const std::string base = dump();
    // Exactly one: a note sent again and recorded twice would count 2. The pattern relies on the
    // dump writing a space after the colon.
    EXPECT_EQ(occurrences(base, "\"chNFe\": \"" + l.accessKey + "\""), 1) << base;
    EXPECT_NE(base.find("\"nProt\": \"" + l.protocol + "\""), std::string::npos) << base;
    // Static, so the schemas are loaded once for all the tests in the process.
    static const server::nfe::AuthoritySchemas schemas(nfetest::schemaFolder());
    EXPECT_EQ(schemas.nfeProc().problems(l.xml), "");
    EXPECT_TRUE(server::nfe::verifyNFeSignature(l.xml, nfetest::testCertificate()).valid);
}

}  // namespace servertest
