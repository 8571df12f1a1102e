// The invoice_server program: the port line, refusing unsafe listening, a graceful stop,
// and a kill in the middle of a large delta leaving none of it stored.
#include "platform/data/delta.h"
#include "proto/listening_line.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/server_fixture.h"
#include "tests/server/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

extern char** environ;

namespace servertest {
namespace {

std::unique_ptr<cot06000::RdmInvoice::Stub> stubFor(const std::string& line) {
    const auto address = rdm::parseListeningLine(line);
    EXPECT_TRUE(address) << line;
    grpc::ChannelArguments args;
    args.SetMaxSendMessageSize(512 * 1024 * 1024);
    const std::string target = address ? address->host + ":" + std::to_string(address->port) : "";
    return cot06000::RdmInvoice::NewStub(grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args));
}

TEST(ServerProgram, RefusesToListenBeyondLoopbackWithoutTls) {
    ServerProcess p({"--address", "0.0.0.0", "--port", "0", "--db", "/nonexistent/never-opened.db"});
    EXPECT_EQ(p.firstLine(), "");
    EXPECT_NE(p.allStderr().find("sem TLS"), std::string::npos);
    EXPECT_EQ(p.wait(), 2);
}

TEST(ServerProgram, DemoMakesTestCertificatesBesideItsStoreForCompaniesWithoutOne) {
    const auto dir = std::filesystem::temp_directory_path() / ("invoice_demo_program_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ServerProcess p({"--port", "0", "--db", (dir / "demo.db").string(), "--demo", "--nfe-certificate",
                     "02:/etc/invoice/empresa02.p12"});
    EXPECT_NE(p.firstLine(), "");
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    const std::string log = p.allStderr();
    const auto folder = dir / "certificados-teste";
    EXPECT_NE(log.find("certificados de teste (sem validade fiscal) das empresas de demonstração em " + folder.string()),
              std::string::npos)
        << log;
    EXPECT_TRUE(std::filesystem::exists(folder / "empresa-01.p12"));
    std::ifstream passwordFile(folder / "empresa-01.senha");
    std::string password;
    std::getline(passwordFile, password);
    EXPECT_EQ(password.size(), 36u);
    EXPECT_EQ(log.find(password), std::string::npos) << "the password reached the log";
    EXPECT_FALSE(std::filesystem::exists(folder / "empresa-02.p12")) << "company 02 has its own certificate";
    std::filesystem::remove_all(dir);
}

// A store is made only when asked: a missing or empty file may be a wrong path or a store
// lost by accident, and a damaged one is told in Portuguese with what to do.
TEST(ServerProgram, RefusesAStoreFileItWasNotAskedToCreateAndADamagedOne) {
    ScratchFolder dir("invoice_store_file");
    const std::string valid = (dir / "valid.db").string();
    {
        ServerProcess made({"--port", "0", "--db", valid, "--create-store"});
        ASSERT_NE(made.firstLine(), "") << made.allStderr();
        made.signal(SIGTERM);  // the last connection's close moves the journal into the file
        ASSERT_EQ(made.wait(), 0);
    }
    std::string malformed;
    {
        std::ifstream in(valid, std::ios::binary);
        malformed.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The schema's page, past the file header, overwritten: "malformed" rather than "not a database".
    ASSERT_GT(malformed.size(), 4096u) << "the schema is still in the journal";
    for (std::size_t i = 100; i < 4096; ++i) malformed[i] = '\x5a';
    struct Case {
        std::string file;
        std::optional<std::string> bytes;  // none: the file does not exist
        std::string says;
    } const cases[] = {
        {"missing.db", std::nullopt, "não existe"},
        {"empty.db", std::string(), "está vazio (0 bytes)"},
        {"garbage.db", std::string(8192, 'x'), "está danificado"},
        {"malformed.db", malformed, "está danificado"},
    };
    for (const Case& c : cases) {
        const std::string path = c.bytes ? dir.write(c.file, *c.bytes) : (dir / c.file).string();
        ServerProcess p({"--port", "0", "--db", path});
        EXPECT_EQ(p.firstLine(), "") << c.file;
        EXPECT_EQ(p.wait(), 1) << c.file;
        const std::string log = p.allStderr();
        EXPECT_NE(log.find("o armazenamento " + path + " " + c.says), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::exists(path), c.bytes.has_value()) << c.file << ": created";
        if (c.bytes) {
            EXPECT_EQ(std::filesystem::file_size(path), c.bytes->size()) << c.file << ": changed";
        }
    }
    for (const char* wanted : {"missing.db", "empty.db"}) {
        ServerProcess p({"--port", "0", "--db", (dir / wanted).string(), "--create-store"});
        EXPECT_NE(p.firstLine(), "") << wanted << ": " << p.allStderr();
    }
}

// The store and its journal hold every invoice and client: its owner's only, folder too.
TEST(ServerProgram, MakesItsStoreForItsOwnerOnly) {
    ScratchFolder home("invoice_owner_only");
    const std::string data = (home / "data").string();
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    ServerProcess p({"--port", "0", "--create-store"});
    unsetenv("XDG_DATA_HOME");
    ASSERT_NE(p.firstLine(), "") << p.allStderr();
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(data) / "invoice-server";
    for (const fs::path& f : {folder, folder / "invoice.db", folder / "invoice.db-wal", folder / "invoice.db-shm"}) {
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(fs::status(f).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << f;
    }
}

// Uses the fixture only for a scratch store on both engines; the in-process server is idle.
class ServerProcessTest : public ServerTest {};

TEST_P(ServerProcessTest, PrintsItsPortAnswersAndStopsGracefullyOnSigterm) {
    ServerProcess p({"--port", "0", "--db", location_, "--log-level", "info"});
    auto stub = stubFor(p.firstLine());
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    cot06000::GetMaxRequest req;
    req.set_cd_filial("0001");
    cot06000::Result res;
    ASSERT_TRUE(stub->GetMax(&ctx, req, &res).ok());
    EXPECT_TRUE(res.ok());
    grpc::ClientContext pingCtx;
    pingCtx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    cot06000::Empty empty;
    EXPECT_TRUE(stub->Ping(&pingCtx, empty, &empty).ok());
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0);
    const std::string log = p.allStderr();
    EXPECT_NE(log.find("GetMax"), std::string::npos) << log;
    EXPECT_NE(log.find("servidor encerrado"), std::string::npos) << log;
    EXPECT_EQ(log.find("0001"), std::string::npos) << "a data value reached the log: " << log;
}

constexpr int kRows = 200000;

// A distinct item sequence within the field's 4 characters: i in base 36.
std::string sequenceCode(int i) {
    static const char* const digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code;
    for (; i > 0; i /= 36) code.insert(code.begin(), digits[i % 36]);
    return code;
}

// Inserts of kRows items of invoice 0001/0000000001: a delta that takes the server a while.
std::string largeItemDelta() {
    constexpr int rows = kRows;
    platform::Delta delta;
    delta.fields = invoice::itemFields();
    delta.rows.reserve(static_cast<std::size_t>(rows));
    for (int i = 1; i <= rows; ++i) {
        platform::DeltaRow row;
        row.kind = platform::ChangeKind::Insert;
        row.after.assign(delta.fields.size(), platform::Value{});
        row.after[0] = std::string("0001");
        row.after[1] = std::string("0000000001");
        row.after[2] = sequenceCode(i);
        row.after[4] = std::string("P1");
        row.after[6] = 1.0 * i;
        row.after[8] = 1.1 * i;
        delta.rows.push_back(std::move(row));
    }
    return delta.encode();
}

bool sendItems(cot06000::RdmInvoice::Stub& stub, const std::string& bytes) {
    grpc::ClientContext ctx;
    cot06000::DeltaRequest req;
    req.set_delta(bytes);
    cot06000::Result res;
    const grpc::Status st = stub.SetItens(&ctx, req, &res);
    return st.ok() && res.ok();
}

TEST_P(ServerProcessTest, KillInTheMiddleOfALargeDeltaLeavesNoneOfItStored) {
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    const std::string bytes = largeItemDelta();

    // Killed at growing delays: each call leaves every row or none. Some kill must land
    // inside the transaction.
    bool killedMidway = false;
    for (int delayMs : {150, 400, 900}) {
        exec("DELETE FROM ITEMINVOICE");
        auto p = std::make_unique<ServerProcess>(std::vector<std::string>{"--port", "0", "--db", location_});
        auto stub = stubFor(p->firstLine());
        auto reply = std::async(std::launch::async, [&] { return sendItems(*stub, bytes); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        p->signal(SIGKILL);
        EXPECT_EQ(p->wait(), -SIGKILL);
        const bool stored = reply.get();
        p.reset();
        // A new server opens the store as it was left (WAL recovery on SQLite).
        ServerProcess again({"--port", "0", "--db", location_});
        stubFor(again.firstLine());
        const int rows = count("SELECT 1 FROM ITEMINVOICE");
        // All or nothing. A kill after the commit and before the answer leaves all of it
        // stored though the caller saw a failure; that is no partial write.
        EXPECT_TRUE(rows == 0 || rows == kRows) << rows << " rows after " << delayMs << " ms";
        if (stored) {
            EXPECT_EQ(rows, kRows) << "after " << delayMs << " ms";
        }
        if (rows == 0) killedMidway = true;
    }
    EXPECT_TRUE(killedMidway) << "every call finished before its kill: the delta is too small to test this";
}

TEST_P(ServerProcessTest, SigtermLetsTheCallInFlightFinishAndCommit) {
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    const std::string bytes = largeItemDelta();
    // A grace far beyond the call's length: a sanitized build on a loaded machine takes
    // about the default's 30 s to store this delta, and the cut is not what is tested here.
    ServerProcess p({"--port", "0", "--db", location_, "--stop-grace-s", "600", "--log-level", "debug"});
    auto stub = stubFor(p.firstLine());
    auto reply = std::async(std::launch::async, [&] { return sendItems(*stub, bytes); });
    // The call is in flight once its handler has started, which the server logs at debug
    // level: a fixed pause could end before that on a loaded machine, and the stop would then
    // rightly refuse the call. The cap only keeps a broken server from hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    bool started = false;
    while (!(started = p.allStderr().find("SetItens começou") != std::string::npos) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(started) << p.allStderr();
    p.signal(SIGTERM);
    EXPECT_TRUE(reply.get()) << "the call in flight was cut";
    EXPECT_EQ(p.wait(), 0);
    EXPECT_EQ(count("SELECT 1 FROM ITEMINVOICE"), kRows);
}

INSTANTIATE_ENGINES(ServerProcessTest);

}  // namespace
}  // namespace servertest
