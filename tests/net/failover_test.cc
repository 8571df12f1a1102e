// Two real servers on one store: a server that dies or hangs mid-call gives a clear error
// within the deadline, the next call goes to the other server, and a write met by the
// failure is reported as of unknown outcome.
#include "host/net/net_connection.h"
#include "platform/data/text_format.h"
#include "platform/data/delta.h"
#include "platform/data/packet.h"
#include "tests/net/reference_store.h"
#include "tools/server_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using platform::FieldType;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

platform::FieldDef field(const char* name, FieldType type, int size = 0) {
    platform::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

std::string headerDelta(const std::string& number) {
    const platform::Date due = platform::makeDate(2026, 12, 18);
    platform::Delta d;
    d.fields = {field("CDFILIAL", FieldType::Text, 4),     field("NRINVOICE", FieldType::Text, 10),
                field("CDCLIENTE", FieldType::Text, 10),   field("CDINDICE", FieldType::Text, 4),
                field("CDTPBAIXAREC", FieldType::Text, 2), field("IDGERNFINVOI", FieldType::Text, 1),
                field("DTINVOICE", FieldType::Date),       field("DTVENINVOICE", FieldType::Date)};
    d.rows.push_back({platform::ChangeKind::Insert,
                      {},
                      {std::string("0001"), number, std::string("C1"), std::string("0001"), std::string("01"),
                       std::string("N"), due, due}});
    return d.encode();
}

std::string highest(host::TNetConnection& conn) {
    const platform::Packet p = platform::Packet::decode(host::checkResult(conn.AppServer().GetMax("0001")));
    return std::string(p.text(0, 0));
}

// Waits (bounded) until every thread of process `pid` is stopped by a signal.
bool stopped(int pid) {
    for (int i = 0; i < 500; ++i) {
        bool all = true;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') all = false;
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class FailoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("net_failover." + std::to_string(::getpid()));
        fs::create_directories(dir);
        nettest::makeReferenceStore((dir / "invoice.db").string());
        const std::string exe = tools::executableDir() + "/invoice_server";
        const std::vector<std::string> args{"--db", (dir / "invoice.db").string(), "--create-store", "--log-level",
                                            "error"};
        a = std::make_unique<tools::ServerProcess>(exe, args);
        b = std::make_unique<tools::ServerProcess>(exe, args);
        conn.BeforeConnect = [this](host::TNetConnection& sender) {
            sender.setHost(a->host());
            sender.setPort(a->port());
        };
        conn.setFailoverAddresses({b->address()});
        conn.setThrowException(false);  // as on the invoice screen
        conn.setDeadlineMs(2000);
    }
    void TearDown() override {
        conn.Close();
        if (a && a->pid() > 0) ::kill(a->pid(), SIGCONT);  // a stopped server may end
        a.reset();
        b.reset();
        fs::remove_all(dir);
    }

    fs::path dir;
    std::unique_ptr<tools::ServerProcess> a, b;
    host::TNetConnection conn;
};

class DyingServer : public FailoverTest, public ::testing::WithParamInterface<bool> {};

// A server killed (the kernel closes its sockets) and a server that stops answering (its
// machine gone quiet): both end the call within the deadline, and the next goes to B.
TEST_P(DyingServer, AWriteMetByADyingServerIsOfUnknownOutcomeAndTheNextCallGoesToTheOther) {
    const bool hang = GetParam();
    {
        conn.Open();
        ASSERT_EQ(conn.address(), a->address());
        const std::string address = a->address();
        host::checkResult(conn.AppServer().SetInvoice(headerDelta("0000000001")));

        ASSERT_GT(a->pid(), 0);
        ::kill(a->pid(), SIGSTOP);  // the request will reach it and get no answer
        ASSERT_TRUE(stopped(a->pid()));
        auto write =
            std::async(std::launch::async, [&] { return conn.AppServer().SetInvoice(headerDelta("0000000002")); });
        if (!hang) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            a->kill();
        }
        const auto started = std::chrono::steady_clock::now();
        const host::ServerResult r = write.get();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000 + 1000));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.outcomeUnknown);
        EXPECT_THAT(r.message, HasSubstr("Servidor de aplicação indisponível em " + address + "."));
        EXPECT_THAT(r.message, HasSubstr("Não se sabe se SetInvoice foi aplicado"));
        EXPECT_THAT(r.message, HasSubstr("A próxima operação usará o servidor em " + b->address() + "."));

        // The next call reaches B on the same store; the write is not sent again by the
        // connection: on a killed server it was never applied, on a hung one it waits.
        EXPECT_EQ(highest(conn), "0000000001");
        EXPECT_EQ(conn.address(), b->address());
    }
}

INSTANTIATE_TEST_SUITE_P(Death, DyingServer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "hung" : "killed"; });

TEST_F(FailoverTest, ReadsMetByAFailureAreNotOfUnknownOutcome) {
    conn.Open();
    a->kill();
    const host::ServerResult r = conn.AppServer().GetMax("0001");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.outcomeUnknown);
    EXPECT_THAT(r.message, Not(HasSubstr("Não se sabe")));
    EXPECT_EQ(highest(conn), "");
}

TEST_F(FailoverTest, OpenSkipsADeadFirstServerAndComesBackWhenTheOtherDies) {
    const std::string first = a->address();
    a->kill();
    conn.Open();
    EXPECT_EQ(conn.address(), b->address());
    EXPECT_EQ(highest(conn), "");

    // B dies too: the failure names B, and the call after it goes to the first address again.
    b->kill();
    const host::ServerResult r = conn.AppServer().GetMax("0001");
    EXPECT_THAT(r.message, HasSubstr("indisponível em " + b->address()));
    EXPECT_THAT(r.message, HasSubstr("A próxima operação usará o servidor em " + first + "."));
    EXPECT_FALSE(conn.AppServer().GetMax("0001").ok);
    EXPECT_EQ(conn.address(), first);
}

TEST_F(FailoverTest, OpenWithEveryServerDownNamesThemAll) {
    const std::string first = a->address(), second = b->address();
    a->kill();
    b->kill();
    try {
        conn.Open();
        FAIL() << "opened with no server";
    } catch (const host::ServerUnavailable& e) {
        EXPECT_THAT(e.what(), HasSubstr("Nenhum servidor de aplicação respondeu (" + first + ", " + second + ")"));
    }
    EXPECT_FALSE(conn.Connected());
}

TEST(FailoverAddresses, MalformedOnesAreRefused) {
    host::TNetConnection conn;
    for (const char* bad : {"", "servidor", "servidor:", ":47060", "servidor:0", "servidor:70000", "::1:47060"})
        EXPECT_THROW(conn.setFailoverAddresses({bad}), platform::Error) << bad;
    conn.setFailoverAddresses({"[::1]:47061", "outro.exemplo:47060"});
    EXPECT_THAT(conn.failoverAddresses(), ::testing::ElementsAre("[::1]:47061", "outro.exemplo:47060"));
}

}  // namespace
