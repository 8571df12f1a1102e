// The standard health service: SERVING only while the storage answers, and the --check
// client that monitoring scripts run.
#include "health.grpc.pb.h"
#include "server/call_runner.h"
#include "server/health_check.h"
#include "server/server_runner.h"
#include "server/storage/connection_pool.h"
#include "tests/server/scratch_store.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

namespace {

using Response = grpc::health::v1::HealthCheckResponse;

// The test body runs against a server that SetUp has started on a store of its own, with one run
// for each engine named at the end of the suite. Tests reach it over a real gRPC channel as well
// as through the object, so they see what a monitoring client would see.
class HealthTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        SKIP_UNLESS_ENGINE(GetParam());
        store_ = std::make_unique<storetest::ScratchStore>(GetParam());
        server::ServerSettings s;
        s.port = 0;
        s.database = store_->location();
        s.logLevel = server::LogLevel::Error;
        // Health is measured every 20 ms here, so a change in the storage shows up well within the
        // ten seconds that becomes() allows.
        s.healthIntervalMs = 20;
        server::setLogLevel(s.logLevel);
        server_ = std::make_unique<server::ServerInstance>(s);
        server_->start();
        // Port 0 lets the system choose a free port, so the address is known only after start()
        // and must be read from the instance.
        auto channel = grpc::CreateChannel(server_->listenAddress(), grpc::InsecureChannelCredentials());
        stub_ = grpc::health::v1::Health::NewStub(channel);
    }

    // The returned Status tells whether the call itself worked, and reply holds the serving state.
    // Callers look at the Status first, since reply says nothing new after a failed call. A gRPC
    // client context serves a single call, hence a new one each time, and its deadline keeps a
    // silent server from hanging the test.
    grpc::Status check(const std::string& service, Response& reply) {
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        grpc::health::v1::HealthCheckRequest request;
        request.set_service(service);
        return stub_->Check(&ctx, request, &reply);
    }

    // Waits (bounded) for the overall status to become `want`.
    bool becomes(Response::ServingStatus want) {
        // 500 tries with 20 ms between them wait about ten seconds, plus the time of the calls. A
        // failed call counts as "not yet", not as an answer.
        for (int i = 0; i < 500; ++i) {
            Response r;
            if (check("", r).ok() && r.status() == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Takes away, or gives back, a table the health check depends on, going through the store
    // while the server keeps running. The names are joined into the SQL unquoted, so pass plain
    // identifiers only.
    void renameVersionTable(const std::string& from, const std::string& to) {
        store_->open()->exec("ALTER TABLE " + from + " RENAME TO " + to);
    }

    // Members are destroyed in reverse order: the stub, then the server, then the store. Keep this
    // order, so that the server is gone before the store it uses.
    std::unique_ptr<storetest::ScratchStore> store_;
    std::unique_ptr<server::ServerInstance> server_;
    std::unique_ptr<grpc::health::v1::Health::Stub> stub_;
};

// There is no waiting here: the status must already be SERVING when start() returns. The empty
// name asks for the server as a whole, and an unregistered name fails the call instead of
// answering NOT_SERVING.
TEST_P(HealthTest, ServesTheOverallAndTheInvoiceServiceOnceStarted) {
    Response r;
    ASSERT_TRUE(check("", r).ok());
    EXPECT_EQ(r.status(), Response::SERVING);
    ASSERT_TRUE(check("cot06000.RdmInvoice", r).ok());
    EXPECT_EQ(r.status(), Response::SERVING);
    EXPECT_EQ(check("no.such.Service", r).error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_TRUE(server_->serving());
}

TEST_P(HealthTest, StopsServingWhileTheStorageFailsAndComesBack) {
    renameVersionTable("SCHEMA_VERSION", "SCHEMA_VERSION_AWAY");
    EXPECT_TRUE(becomes(Response::NOT_SERVING));
    // becomes() has already seen the new state and the table stays away, so one call of the client
    // is enough. Exit code 1 stands for a server that was asked and does not serve.
    const server::HealthCheckOutcome down = server::checkHealth(server_->listenAddress(), "", 5000);
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_NE(down.message.find("não está em serviço"), std::string::npos) << down.message;

    renameVersionTable("SCHEMA_VERSION_AWAY", "SCHEMA_VERSION");
    EXPECT_TRUE(becomes(Response::SERVING));
    const server::HealthCheckOutcome up = server::checkHealth(server_->listenAddress(), "", 5000);
    EXPECT_EQ(up.exitCode, 0) << up.message;
}

// A server that no longer answers gives exit code 1, the same as one that answers NOT_SERVING.
// Code 2 is kept for options the client refuses, as the last test shows.
TEST_P(HealthTest, NotServingAfterShutdown) {
    server_->shutdown(std::chrono::seconds(1));
    EXPECT_FALSE(server_->serving());
    EXPECT_EQ(server::checkHealth(server_->listenAddress(), "", 2000).exitCode, 1);
}

// Serving means that a write can succeed, not only a read.
TEST_P(HealthTest, NotServingWhileTheStoreTakesNoWrites) {
    if (GetParam() != "postgresql") GTEST_SKIP() << "a session read only is PostgreSQL's";
    server::ServerSettings s = server_->settings();
    // Adds the setting inside the last quoted value of the connection string, just before its
    // closing quote: a string ending in '-ca=b' would end in '-ca=b
    // -cdefault_transaction_read_only=on'. The leading space separates it from the option before.
    // The string must contain a quote, or insert() throws.
    s.database.insert(s.database.rfind('\''), " -cdefault_transaction_read_only=on");
    server::ServerInstance readOnly(s);
    readOnly.start();
    // start() succeeds all the same; what changes is the health state, which is already right when
    // start() returns.
    EXPECT_FALSE(readOnly.serving());
}

// Marks a file immutable (even root cannot write it), as a read-only store is to its owner.
bool setImmutable(const std::string& path, bool on) {
    // Opening for reading is enough for these ioctls, and it is the only way that works for
    // clearing the flag, since an immutable file cannot be opened for writing.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes the one bit and keeps the file's other attributes as they were read. If reading them
    // failed, ok is false and the next line writes nothing back.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// A store opened while it could not be written serves writes again once it can, with no
// restart; meanwhile health says it does not serve.
TEST(HealthSqlite, AStoreMadeWritableAgainTakesWritesWithoutARestart) {
    storetest::ScratchStore store("sqlite");
    server::ServerSettings s;
    s.port = 0;
    s.database = store.location();
    s.healthIntervalMs = 20;
    server::setLogLevel(server::LogLevel::Error);
    { server::ServerInstance first(s); }  // the schema in place
    // The schema has to be in place before this point, since nothing can be written to the file
    // afterwards. Setting the flag needs a privilege and a file system that supports it, so the
    // test is skipped where either is lacking.
    if (!setImmutable(store.location(), true)) GTEST_SKIP() << "this file system or user cannot make a file immutable";
    // Clears the flag even when an assertion leaves the test early. It is declared after the store
    // and so runs before the store's destructor: an immutable file cannot be deleted. On the
    // normal path the flag is already clear and this changes nothing.
    struct Restore {
        std::string path;
        ~Restore() { setImmutable(path, false); }
    } restore{store.location()};

    server::ServerInstance instance(s);
    instance.start();
    EXPECT_FALSE(instance.serving());
    // Sets the column to its own value: a real write for the engine that leaves the data as it
    // was, so it can be run twice.
    const auto write = [](server::Database& db) {
        server::Transaction tx(db);
        db.exec("UPDATE SCHEMA_VERSION SET VERSION = VERSION");
        tx.commit();
    };
    const server::CallOutcome refused =
        server::runCall(instance.pool(), server::CallKind::Write, write, [] { return false; });
    EXPECT_NE(refused.message.find("somente leitura"), std::string::npos) << refused.message;

    ASSERT_TRUE(setImmutable(store.location(), false));
    // Same instance and same pool as the refused call. The write must succeed at once, without
    // waiting for a health round, while serving() may lag by a round and is polled below.
    const server::CallOutcome stored =
        server::runCall(instance.pool(), server::CallKind::Write, write, [] { return false; });
    EXPECT_TRUE(stored.ok) << stored.message;
    for (int i = 0; i < 500 && !instance.serving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(instance.serving());
}

// The parameter becomes the end of the test's name, as in
// Engines/HealthTest.NotServingAfterShutdown/sqlite. GoogleTest takes only letters, digits and
// underscores there, so a new engine name must keep to them.
INSTANTIATE_TEST_SUITE_P(Engines, HealthTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(HealthCheckOptions, RefusesWhatItCannotAskSafely) {
    // In order: no port, an empty port, a port above 65535, an IPv6 address without brackets,
    // where the port cannot be told apart, two hosts beyond loopback without a CA file, and a CA
    // file that cannot be read.
    const struct {
        const char* address;
        const char* ca;
        const char* says;
    } cases[] = {
        {"127.0.0.1", "", "endereço inválido"},
        {"127.0.0.1:", "", "endereço inválido"},
        {"127.0.0.1:99999", "", "endereço inválido"},
        {"::1:47060", "", "endereço inválido"},
        {"10.0.0.5:47060", "", "exige TLS"},
        {"servidor.exemplo:47060", "", "exige TLS"},
        {"127.0.0.1:47060", "/no/such/ca.pem", "não foi possível ler"},
    };
    for (const auto& c : cases) {
        const server::HealthCheckOutcome o = server::checkHealth(c.address, c.ca, 1000);
        EXPECT_EQ(o.exitCode, 2) << c.address;
        EXPECT_NE(o.message.find(c.says), std::string::npos) << c.address << ": " << o.message;
    }
}

}  // namespace
