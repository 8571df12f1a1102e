// The server stays reachable through a flood of silent connections: with room to hold them
// it answers again within seconds of their closing; without room it never lingers alive and
// deaf, it says so and exits non-zero for its service manager to restart it.
#include "proto/listening_line.h"
#include "rdm_invoice.grpc.pb.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/server_process.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace servertest {
namespace {

constexpr int kSilentConnections = 2000;

// Raises this process's own soft limit so that it can hold the connections.
bool canHoldConnections(int n) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    if (l.rlim_cur < static_cast<rlim_t>(n) + 200 && l.rlim_max >= static_cast<rlim_t>(n) + 200) {
        l.rlim_cur = l.rlim_max;
        setrlimit(RLIMIT_NOFILE, &l);
    }
    return l.rlim_cur >= static_cast<rlim_t>(n) + 200;
}

// Opens TCP connections to the port that never send a byte; they close with the object.
class SilentConnections {
public:
    SilentConnections(int port, int n) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < n; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            // Non-blocking: a listener that stopped accepting must not hang the test; the
            // answer (EINPROGRESS) comes later, and the listener sees the attempt either way.
            (void)connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            fds_.push_back(fd);
        }
    }
    ~SilentConnections() { closeAll(); }
    void closeAll() {
        for (int fd : fds_) close(fd);
        fds_.clear();
    }
    std::size_t size() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

bool pingWithin(const std::string& address, std::chrono::seconds deadline) {
    auto stub = cot06000::RdmInvoice::NewStub(grpc::CreateChannel(address, grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    ctx.set_wait_for_ready(true);
    ctx.set_deadline(std::chrono::system_clock::now() + deadline);
    cot06000::Empty empty;
    return stub->Ping(&ctx, empty, &empty).ok();
}

struct Started {
    std::string address;
    int port = 0;
};

Started started(ServerProcess& p) {
    const auto a = rdm::parseListeningLine(p.firstLine());
    if (!a) return {};
    return {a->host + ":" + std::to_string(a->port), a->port};
}

TEST(Reachability, AnswersWithinSecondsOfSilentConnectionsClosingUnderTheDefaultSoftLimit) {
    if (!canHoldConnections(kSilentConnections)) GTEST_SKIP() << "this process cannot hold the connections";
    ScratchFolder dir("invoice_reach");
    // The distribution's default: a soft limit of 1,024 open files under a higher hard one.
    ServerProcess p({"--port", "0", "--db", (dir / "s.db").string(), "--demo"}, FileLimit{1024, 8192});
    const Started s = started(p);
    ASSERT_NE(s.port, 0) << p.allStderr();
    {
        SilentConnections silent(s.port, kSilentConnections);
        ASSERT_EQ(silent.size(), static_cast<std::size_t>(kSilentConnections));
        EXPECT_TRUE(pingWithin(s.address, std::chrono::seconds(20))) << "not answering while they are open";
    }
    EXPECT_TRUE(pingWithin(s.address, std::chrono::seconds(10))) << p.allStderr();
    EXPECT_FALSE(p.exited());
}

TEST(Reachability, ExitsNonZeroSayingSoWhenItCanNoLongerAccept) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime reads /proc for its own checks: with every descriptor taken it
    // reports a fault of its own and ends the server before the watch can.
    GTEST_SKIP() << "a sanitized server cannot run out of descriptors and still check itself";
#endif
    if (!canHoldConnections(kSilentConnections)) GTEST_SKIP() << "this process cannot hold the connections";
    ScratchFolder dir("invoice_reach");
    // No room to raise the limit: the flood exhausts the server's descriptors.
    ServerProcess p({"--port", "0", "--db", (dir / "s.db").string(), "--demo"}, FileLimit{1024, 1024});
    const Started s = started(p);
    ASSERT_NE(s.port, 0) << p.allStderr();
    SilentConnections silent(s.port, kSilentConnections);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    silent.closeAll();
    // Either it accepts again, or it has ended with a failure status and said why: never
    // alive and deaf.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (auto status = p.exited()) {
            EXPECT_NE(*status, 0);
            EXPECT_NE(p.allStderr().find("não aceita mais conexões"), std::string::npos) << p.allStderr();
            return;
        }
        if (pingWithin(s.address, std::chrono::seconds(2))) return;
    }
    ADD_FAILURE() << "alive but not accepting: " << p.allStderr().substr(0, 2000);
}

}  // namespace
}  // namespace servertest
