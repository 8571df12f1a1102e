// A server on a Unix-domain socket: only in a folder its owner alone may enter, the socket
// itself its owner's only, a socket left by a server that ended taken over, one still
// served, a path too long for a socket address and other wrong places refused in Portuguese.
#include "server/local_socket.h"
#include "server/server_runner.h"
#include "server/settings.h"
#include "tests/server/scratch_folder.h"
#include "tests/server/scratch_store.h"

#include "rdm_invoice.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace servertest {
namespace {

namespace fs = std::filesystem;

// Only builds the server; it does not listen until `start` is called. Building can already raise
// SettingsError, so a caller trying bad settings must guard this call as well as `start`.
std::unique_ptr<server::ServerInstance> serverOn(const std::string& socket, const storetest::ScratchStore& store) {
    server::ServerSettings s;
    s.socketPath = socket;
    s.database = store.location();
    s.createStore = true;
    s.logLevel = server::LogLevel::Error;
    return std::make_unique<server::ServerInstance>(s);
}

// The text of the SettingsError `start` raises; empty when it starts.
std::string startRefusal(server::ServerInstance& instance) {
    try {
        // Only SettingsError becomes text. Another kind of exception leaves this helper and fails
        // the test, so it cannot pass for a refusal.
        instance.start();
    } catch (const server::SettingsError& e) {
        return e.what();
    }
    return {};
}

mode_t modeOf(const fs::path& p) {
    // lstat looks at the path itself, not at a symlink's target, and 07777 keeps the setuid,
    // setgid and sticky bits, so comparing with 0700 also demands that those are clear. If the
    // call fails, the zeroed struct yields 0.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

bool pingOk(const std::string& socket) {
    auto stub = cot06000::RdmInvoice::NewStub(grpc::CreateChannel("unix:" + socket, grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    // Bounds the call, so a server that accepts the connection but does not answer gives false
    // instead of hanging the test.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    cot06000::Empty req, reply;
    return stub->Ping(&ctx, req, &reply).ok();
}

TEST(LocalSocket, OwnerOnlyAndAStaleSocketTakenOver) {
    const ScratchFolder dir("local_socket");
    const storetest::ScratchStore store("sqlite");
    // The test does not create `servidor` itself: the folder, and the 0700 checked on it below,
    // come from the server.
    const std::string socket = (dir / "servidor" / "invoice.sock").string();
    {
        // Both instances are destroyed at the end of this block, so the path is no longer served
        // when the stale socket is made there.
        auto instance = serverOn(socket, store);
        ASSERT_EQ(startRefusal(*instance), "");
        EXPECT_EQ(instance->listenAddress(), "unix:" + socket);
        EXPECT_EQ(modeOf(dir / "servidor"), 0700u);
        EXPECT_EQ(modeOf(socket), 0600u);
        EXPECT_TRUE(pingOk(socket));

        // Another server on the same socket would take it from the one serving there.
        auto second = serverOn(socket, store);
        EXPECT_EQ(startRefusal(*second), "já há um servidor escutando no soquete local " + socket);
        EXPECT_TRUE(pingOk(socket)) << "the first server lost its socket";
    }
    // A socket nobody listens on any more, as a killed server leaves it.
    ::unlink(socket.c_str());
    // bind creates the socket file and fails if the path exists, hence the unlink before it. close
    // does not remove the file, and without a listen what remains is a socket that refuses
    // connections.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path fits because a server already started on it, which takes at most 107 bytes; the
    // zeroed struct supplies the terminating NUL.
    std::memcpy(address.sun_path, socket.data(), socket.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    auto next = serverOn(socket, store);
    ASSERT_EQ(startRefusal(*next), "");
    EXPECT_TRUE(pingOk(socket));
}

TEST(LocalSocket, WrongPlacesAreRefusedSayingWhy) {
    const ScratchFolder dir("local_socket");
    const storetest::ScratchStore store("sqlite");
    fs::create_directories(dir / "aberta");
    // Set explicitly because the mode of a newly created folder depends on the umask; these bits
    // add up to the 0755 quoted in the expected refusal.
    fs::permissions(dir / "aberta", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "fechada");
    // With 0700 this folder passes the check that `aberta` fails, so the refusal is about the file
    // inside it.
    fs::permissions(dir / "fechada", fs::perms::owner_all);
    const std::string notASocket = dir.write("fechada/arquivo", "x");
    // 5 + 120 + 13 = 138 bytes, over the 107 accepted.
    const std::string longPath = "/tmp/" + std::string(120, 'p') + "/invoice.sock";
    struct Case {
        std::string socket, refusal;
    };
    const Case cases[] = {
        {(dir / "aberta" / "invoice.sock").string(),
         "a pasta " + (dir / "aberta").string() +
             " do soquete local pode ser aberta por outros usuários (permissões 0755): use uma pasta só do dono "
             "(chmod 700)"},
        {notASocket, notASocket + " existe e não é um soquete: retire-o ou escolha outro caminho"},
        {"servidor/invoice.sock", "o caminho do soquete local deve ser absoluto: \"servidor/invoice.sock\""},
        {longPath, "o caminho do soquete local " + longPath + " tem " + std::to_string(longPath.size()) +
                       " bytes, e o sistema aceita no máximo 107: use uma pasta de caminho mais curto"},
    };
    for (const Case& c : cases) {
        // Stays empty if the server starts, which fails the comparison below, since every case
        // expects a text.
        std::string refusal;
        try {
            auto instance = serverOn(c.socket, store);  // the settings' check comes first
            refusal = startRefusal(*instance);
        } catch (const server::SettingsError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.socket;
    }
    EXPECT_FALSE(fs::exists("/tmp/" + std::string(120, 'p'))) << "a folder was made for a path that cannot serve";
}

TEST(LocalSocket, TheLongestPathASocketAddressHoldsIsServed) {
    const ScratchFolder dir("local_socket");
    const storetest::ScratchStore store("sqlite");
    const std::string folder = (dir / "s").string();
    // Pads the file name to exactly the limit: with a 30-byte folder, 107 - 30 - 1 = 76 letters,
    // the 1 being the slash. The sizes are unsigned, so the folder's path must be short enough for
    // the subtraction not to wrap.
    const std::string socket = folder + "/" + std::string(server::maxLocalSocketPathBytes() - folder.size() - 1, 'x');
    // Ties the limit function to the 107 written in the refusal text above.
    ASSERT_EQ(socket.size(), 107u);
    auto instance = serverOn(socket, store);
    ASSERT_EQ(startRefusal(*instance), "");
    EXPECT_TRUE(pingOk(socket));
}

}  // namespace
}  // namespace servertest
