// The server's log under a flood of one failure: one line per kind and second, the lines
// held back counted, other kinds and informational lines untouched.
#include "server/grpc_log.h"
#include "server/logger.h"
#include "tests/server/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace servertest {
namespace {

// Sends this process's stderr to a file for the scope of the object.
class StderrCapture {
public:
    explicit StderrCapture(std::string path) : path_(std::move(path)) {
        // Text already buffered belongs to the old stderr, so it is flushed before descriptor 2
        // changes. The duplicate in `saved_` is what `restore` later puts back.
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 2 now refers to the file and keeps it open, so `fd` itself can be closed.
        dup2(fd, 2);
        close(fd);
    }
    // Gives stderr back even when a test leaves early without calling `text`.
    ~StderrCapture() { restore(); }
    std::string text() {
        // Ends the capture before reading, so buffered lines reach the file first; whatever is
        // logged after this goes to the real stderr.
        restore();
        std::ifstream in(path_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void restore() {
        // Makes a second call harmless: `text` restores, and the destructor then finds -1 and does
        // nothing.
        if (saved_ < 0) return;
        // Must come before the dup2, or lines still buffered would go to the real stderr and be
        // missing from the file.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Counts lines, not occurrences: a line holding the fragment twice adds 1.
int linesWith(const std::string& log, const std::string& fragment) {
    int n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) n += line.find(fragment) != std::string::npos;
    return n;
}

TEST(ServerLog, RepeatedWarningsAreOneLinePerKindAndSecondWithTheirCount) {
    ScratchFolder dir("invoice_log");
    // The informational lines are counted below, so the level must let them through.
    server::setLogLevel(server::LogLevel::Info);
    constexpr int kRepeats = 5000;
    StderrCapture capture((dir / "log").string());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) {
        // The same failure with another duration and port each time: one kind.
        server::logLine(server::LogLevel::Warning,
                        "GetMax " + std::to_string(i % 97) + ".5 ms erro de armazenamento: porta " + std::to_string(i));
        // These lines also differ only in their number, so they would be held back too if the
        // limit applied to this level.
        server::logLine(server::LogLevel::Info, "GetItens " + std::to_string(i) + " ok");
    }
    server::logLine(server::LogLevel::Error, "outro tipo de falha");
    // Whole seconds the flood took, rounded down; the sleep below is not included.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // Goes past the one-second window, so the next warning is written and can carry the count of
    // those held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    server::logLine(server::LogLevel::Warning, "GetMax 1.5 ms erro de armazenamento: porta 1");
    const std::string log = capture.text();

    const int written = linesWith(log, "erro de armazenamento");
    // The 2 covers the first line and the one after the sleep. A flood of 0.4 s counts as 0
    // seconds and allows 2 lines; one of 1.3 s allows 3.
    EXPECT_LE(written, static_cast<int>(seconds.count()) + 2) << log.substr(0, 2000);
    // Every line held back is counted by a later one.
    long counted = 0;
    const std::regex held("repetida mais ([0-9]+) vezes");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), held); it != std::sregex_iterator(); ++it)
        counted += std::stol((*it)[1]);
    // Each warning is either written or counted, 5000 from the loop and 1 after the sleep: with 2
    // lines written, the counts must add up to 4999.
    EXPECT_EQ(counted + written, kRepeats + 1);
    EXPECT_EQ(linesWith(log, "outro tipo de falha"), 1);
    EXPECT_EQ(linesWith(log, " ok"), kRepeats) << "an informational line was held back";
}

TEST(GrpcLog, KnownLinesAreSaidInPortugueseAndOthersAreNamedCutAndEscaped) {
    struct Case {
        gpr_log_severity severity;
        std::string message;
        server::LogLevel level;
        std::string says;
    };
    // The cause sits two levels down, in the innermost child. The expected text speaks of the port
    // in use, so the outer description alone is not enough to choose it.
    const std::string json = R"({"created":"@1","description":"No address added out of total 1 resolved",)"
                             R"("children":[{"description":"Unable to configure socket","children":[)"
                             R"({"os_error":"Address already in use","syscall":"bind"}]}]})";
    // The level is not simply carried over: errors are expected as Warning and the informational
    // handshake failure as Debug. In the last case the newline becomes a space and the byte 0xFF
    // the four characters \xFF.
    for (const Case& c : std::vector<Case>{
             {GPR_LOG_SEVERITY_ERROR, json, server::LogLevel::Warning,
              "gRPC: a porta de escuta já está em uso por outro programa"},
             {GPR_LOG_SEVERITY_ERROR, "Received message larger than max (9 vs. 4)", server::LogLevel::Warning,
              "gRPC: recebida uma mensagem maior que o limite (max_message_mb); a chamada foi recusada"},
             {GPR_LOG_SEVERITY_INFO, "Handshake failed with fatal error SSL_ERROR_SSL", server::LogLevel::Debug,
              "gRPC: falha no handshake TLS de uma conexão"},
             {GPR_LOG_SEVERITY_ERROR, "odd\nline \xff", server::LogLevel::Warning,
              "gRPC (chttp2_transport.cc, sem tradução): odd line \\xFF"},
         }) {
        // The same source path goes with each case, but only the untranslated line shows it, cut
        // to its file name.
        const server::GrpcLogLine line = server::grpcLogLine(c.severity, "src/core/ext/chttp2_transport.cc", c.message);
        EXPECT_EQ(line.level, c.level) << c.message;
        EXPECT_EQ(line.text, c.says) << c.message;
    }
    const std::string longLine(5000, 'x');
    // The bound covers the whole text, prefix included, so the 5000 letters must be cut.
    EXPECT_LT(server::grpcLogLine(GPR_LOG_SEVERITY_ERROR, "f.cc", longLine).text.size(), 400u);
}

}  // namespace
}  // namespace servertest
