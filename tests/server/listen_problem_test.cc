// A port the server cannot use is refused with its cause in Portuguese, not gRPC's English.
#include "server/listen_problem.h"
#include "server/server_runner.h"
#include "server/settings.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/scratch_store.h"
#include "tests/server/server_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port held by a listening socket for the test's length.
struct HeldPort {
    int fd = -1;
    int port = 0;
    HeldPort() {
        // Close-on-exec keeps the socket from passing to the server process that a test starts, so
        // only this process holds the port.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // The zeroed address asks for any free port, and getsockname tells which one was given. If
        // a step fails, port stays 0, which the tests check before they go on.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~HeldPort() { ::close(fd); }
};

TEST(ListenProblem, AServerOnAPortInUseSaysSo) {
    const HeldPort held;
    ASSERT_GT(held.port, 0);
    storetest::ScratchStore store("sqlite");
    server::ServerSettings s;
    s.port = held.port;
    s.database = store.location();
    // Constructed outside the try block: the port is refused by start(), not by the constructor.
    server::ServerInstance instance(s);
    try {
        instance.start();
        ADD_FAILURE() << "the server listened on a port in use";
    } catch (const server::SettingsError& e) {
        EXPECT_EQ(std::string(e.what()), "não foi possível escutar em 127.0.0.1:" + std::to_string(held.port) +
                                             ": a porta " + std::to_string(held.port) +
                                             " já está em uso por outro programa em 127.0.0.1");
    }
}

TEST(ListenProblem, TheServerProcessSaysItInPortugueseOnly) {
    const HeldPort held;
    ASSERT_GT(held.port, 0);
    servertest::ScratchFolder dir("invoice_listen");
    servertest::ServerProcess p({"--port", std::to_string(held.port), "--db", (dir / "s.db").string(), "--demo"});
    // The process must end by itself with a failure code; its log is read only after that, when it
    // is complete.
    EXPECT_NE(p.wait(), 0);
    const std::string log = p.allStderr();
    EXPECT_NE(log.find("já está em uso por outro programa"), std::string::npos) << log;
    // Fragments of gRPC's own messages. Finding the Portuguese text is not enough, as the English
    // could still be logged beside it.
    for (const char* english : {"Address already in use", "No address added", "\"created\"", "Failed to add"})
        EXPECT_EQ(log.find(english), std::string::npos) << english << " in:\n" << log;
}

TEST(ListenProblem, NamesTheCause) {
    // Held through the whole loop, since the first case needs the port in use.
    const HeldPort held;
    ASSERT_GT(held.port, 0);
    // Asks listenProblem directly, with no server started: a port in use, an address of another
    // machine and a name that does not resolve. The .invalid domain is reserved, so no real host
    // can carry that name.
    struct Case {
        const char* address;
        int port;
        std::string says;
    } cases[] = {
        {"127.0.0.1", held.port, "já está em uso por outro programa"},
        {"192.0.2.1", 47060, "o endereço 192.0.2.1 não pertence a esta máquina"},  // a documentation address
        {"nao-existe.invalid", 47060, "o endereço nao-existe.invalid não foi encontrado"},
    };
    for (const Case& c : cases) {
        const std::string problem = server::listenProblem(c.address, c.port);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.address << ": " << problem;
    }
}

}  // namespace
