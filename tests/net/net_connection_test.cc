// The connection component over real gRPC against the scripted fake server.
#include "host/net/host_log.h"
#include "host/net/net_connection.h"
#include "platform/data/packet.h"
#include "tests/net/fake_invoice_server.h"
#include "tests/server/closed_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

using nettest::FakeServer;
using ::testing::HasSubstr;

// Encodes a packet with a single text column, MAX, of size 10 and one row holding the value. Tests
// set it as the fake server's payload and read it back with text(0, 0).
std::string maxPacket(const std::string& value) {
    platform::FieldDef max;
    max.name = "MAX";
    max.size = 10;
    platform::PacketBuilder b({max});
    b.addRow();
    b.setText(0, value);
    // encode() is called on an rvalue, so the builder must not be used after this line.
    return std::move(b).encode();
}

// GoogleTest builds a new fixture object for each test, so a scripted answer or a recorded call
// does not carry over from one test to the next.
class NetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The address is filled in by the handler at connect time, so tests on this fixture can
        // call Open() without setting host or port. A test that assigns its own BeforeConnect
        // replaces this one and has to supply the address itself.
        conn.BeforeConnect = [this](host::TNetConnection& sender) {
            sender.setHost("127.0.0.1");
            sender.setPort(server.port());
        };
    }
    FakeServer server;
    // Declared after the server, so it is destroyed first, while the server it may still be
    // connected to is alive.
    host::TNetConnection conn;
};

TEST_F(NetConnectionTest, BeforeConnectRunsOnEveryConnectBeforeTheServerIsReached) {
    std::vector<std::string> events;
    const servertest::ClosedPort closed;
    conn.setPort(closed.port());  // only the handler makes the address right
    conn.BeforeConnect = [&](host::TNetConnection& sender) {
        // Records how many pings the server had seen when the handler ran. A count of 0 on the
        // first connect and 1 on the second shows that the handler runs before the ping of its own
        // connect.
        events.push_back("before-connect, pings so far: " + std::to_string(server.service.count("Ping")));
        sender.setHost("127.0.0.1");
        sender.setPort(server.port());
    };
    EXPECT_EQ(conn.ServerName(), "COT06000.rdmInvoice");
    conn.Open();
    EXPECT_TRUE(conn.Connected());
    conn.Open();  // already open: no second connect
    conn.Close();
    EXPECT_FALSE(conn.Connected());
    // Reconnects through the property instead of Open(); it has to run the handler and the ping
    // again just the same.
    conn.setConnected(true);
    // Two entries for three connect requests: the second Open() found the connection open and
    // added none.
    EXPECT_EQ(events, (std::vector<std::string>{"before-connect, pings so far: 0", "before-connect, pings so far: 1"}));
    EXPECT_EQ(server.service.count("Ping"), 2);  // connecting checks that the server answers
}

// An exception thrown by the handler leaves Open() unchanged in type, and the attempt stops there:
// no ping goes out and the state remains closed.
TEST_F(NetConnectionTest, FailingBeforeConnectLeavesTheConnectionClosed) {
    conn.BeforeConnect = [](host::TNetConnection&) { throw platform::Error("sem endereço"); };
    EXPECT_THROW(conn.Open(), platform::Error);
    EXPECT_FALSE(conn.Connected());
    EXPECT_EQ(server.service.count("Ping"), 0);
}

TEST(NetConnectionUnreachable, ConnectFailsWithTheAddressAndStaysClosed) {
    host::TNetConnection conn;
    const servertest::ClosedPort closed;
    const int port = closed.port();
    conn.setHost("127.0.0.1");
    conn.setPort(port);
    conn.setDeadlineMs(5000);
    try {
        conn.Open();
        FAIL() << "connected to a closed port";
    } catch (const host::ServerUnavailable& e) {
        // The full stop after the port is part of the match, so a longer number that merely starts
        // with the same digits does not pass.
        EXPECT_THAT(e.what(), HasSubstr("Servidor de aplicação indisponível em 127.0.0.1:" + std::to_string(port) + "."));
    }
    EXPECT_FALSE(conn.Connected());
    // Calls on a closed connection raise too, whatever ThrowException says.
    conn.setThrowException(false);
    // The connection never opened, so the call has no result to return and must throw even with
    // ThrowException off.
    EXPECT_THROW(conn.AppServer().GetMax("0001"), host::ServerUnavailable);
}

TEST(NetConnectionUnreachable, ServerThatNeverAnswersFailsAtConnectWithinTheDeadline) {
    // Listens, so the connection is accepted by the kernel, but never speaks.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port is 0 and bind() picks a free port. getsockname() then writes
    // the chosen port back into addr for the connection to use.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog the kernel completes TCP handshakes without an accept(). Connecting therefore
    // succeeds at the socket level, and only the wait for the ping reply can run out.
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    host::TNetConnection conn;
    conn.setHost("127.0.0.1");
    conn.setPort(ntohs(addr.sin_port));
    // Short, so the test ends quickly; the same number must appear in the error text checked
    // below.
    conn.setDeadlineMs(300);
    try {
        conn.Open();
        FAIL() << "connected to a silent server";
    } catch (const host::ServerUnavailable& e) {
        EXPECT_THAT(e.what(), HasSubstr("Ping dentro do prazo de 300 ms"));
    }
    EXPECT_FALSE(conn.Connected());
    ::close(fd);
}

TEST(NetConnectionUnreachable, InvalidAddressIsRefusedBeforeAnyChannel) {
    // All outside 1 to 65535. The value 70000 matters because cutting it to 16 bits would give
    // 4464, a valid port, so the range has to be checked before any narrowing.
    for (const int port : {0, -1, 70000}) {
        host::TNetConnection conn;
        conn.setHost("127.0.0.1");
        conn.setPort(port);
        EXPECT_THROW(conn.Open(), host::ServerUnavailable) << port;
    }
}

TEST(NetConnectionUnreachable, RemoteHostWithoutTlsIsRefusedBeforeAnyChannel) {
    for (const char* remote : {"192.0.2.1", "127.example.com", "127.0.0.1.example.com", "0.0.0.0"}) {
        host::TNetConnection conn;
        conn.setHost(remote);
        conn.setPort(47060);
        try {
            conn.Open();
            // ADD_FAILURE records the failure without leaving the test, so the remaining hosts are
            // still tried; FAIL would return at the first one.
            ADD_FAILURE() << remote << " was reached without TLS";
        } catch (const host::ServerUnavailable& e) {
            EXPECT_THAT(e.what(), HasSubstr("exige TLS")) << remote;
        }
        EXPECT_FALSE(conn.Connected());
    }
}

// One call per method: each argument lands in its own field of the request, in order.
TEST_F(NetConnectionTest, EveryMethodSendsItsArgumentsInContractOrder) {
    conn.Open();
    server.service.payload = maxPacket("0041");
    host::InvoiceServer& srv = conn.AppServer();
    const std::string delta = "delta-bytes";
    // The request is the text form the fake recorded. An empty string marks a method that sends a
    // delta, which is compared separately through lastDelta().
    struct Case {
        const char* method;
        std::function<host::ServerResult()> call;
        std::string request;
    };
    // The lambdas capture srv and delta by reference; both are declared earlier in this test and
    // so outlive the vector.
    const std::vector<Case> cases = {
        {"GetMax", [&] { return srv.GetMax("0001"); }, R"(cd_filial: "0001")"},
        {"GetItens", [&] { return srv.GetItens("0001", "0000000007"); }, R"(cd_filial: "0001" nr_invoice: "0000000007")"},
        {"GetDadosAdi", [&] { return srv.GetDadosAdi("0002", "9"); }, R"(cd_filial: "0002" nr_invoice: "9")"},
        {"SetInvoice", [&] { return srv.SetInvoice(delta); }, ""},
        {"SetItens", [&] { return srv.SetItens(delta); }, ""},
        {"SetDadosAdi", [&] { return srv.SetDadosAdi(delta); }, ""},
        {"GetMovIndice", [&] { return srv.GetMovIndice("0001", "1", "N", "18/12/2026"); },
         R"(cd_indice: "0001" cd_tp_indice: "1" id_per_valor: "N" dt_venc: "18/12/2026")"},
        {"GetHistorico", [&] { return srv.GetHistorico("0001", "0000000007"); },
         R"(cd_filial: "0001" nr_invoice: "0000000007")"},
    };
    for (const Case& c : cases) {
        // Drops the calls recorded by Open() and by the previous case, so that exactly one
        // remains. It must leave the payload alone, since each case still expects "0041" back.
        server.service.clear();
        const host::ServerResult r = c.call();
        // Fatal on purpose: the lines below index calls()[0], which must exist.
        ASSERT_EQ(server.service.calls().size(), 1u) << c.method;
        EXPECT_EQ(server.service.calls()[0].method, c.method);
        EXPECT_EQ(server.service.calls()[0].request, c.request) << c.method;
        EXPECT_TRUE(r.ok) << c.method;
        // checkResult() hands back the payload of a successful result, so the packet can be
        // decoded straight from it.
        const platform::Packet p = platform::Packet::decode(host::checkResult(r));
        EXPECT_EQ(p.text(0, 0), "0041") << c.method;
        if (c.request.empty()) {
            EXPECT_EQ(server.service.lastDelta(), delta) << c.method;
        }
    }
}

TEST_F(NetConnectionTest, EveryCallCarriesTheSession) {
    conn.Open();
    // The same reference is used while the tokens change below, so a new token has to take effect
    // on the next call, without reopening the connection.
    host::InvoiceServer& srv = conn.AppServer();
    srv.GetMax("0001");
    // With no token set the fake must see no session at all, which is why this checks for a
    // missing optional and not for empty text.
    EXPECT_FALSE(server.service.sessionOf("GetMax").has_value()) << "no session yet: nothing sent";

    // The process's session, then the connection's own over it.
    host::TNetConnection::setDefaultSessionToken("sessao-do-processo");
    srv.GetMax("0001");
    EXPECT_EQ(server.service.sessionOf("GetMax"), "sessao-do-processo");
    // The process-wide default is still set here, so the calls below also prove that the
    // connection's own token wins over it.
    conn.setSessionToken("sessao-da-conexao");
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"GetInvoice", [&] { srv.GetInvoice("", "", "", "", "", platform::Date{}, platform::Date{}); }},
        {"SetInvoice", [&] { srv.SetInvoice("d"); }},
        {"SetItens", [&] { srv.SetItens("d"); }},
        {"SetDadosAdi", [&] { srv.SetDadosAdi("d"); }},
        {"GetHistorico", [&] { srv.GetHistorico("0001", "1"); }},
        {"GeraNF",
         [&] {
             // GeraNF takes the index value by reference and writes to it, so it needs a variable
             // and not a literal.
             double v = 1;
             srv.GeraNF("", "", "", "0001", platform::Date{}, v);
         }},
    };
    for (const auto& [method, call] : calls) {
        call();
        EXPECT_EQ(server.service.sessionOf(method), "sessao-da-conexao") << method;
    }
    // The default token is static, shared by the connections of this process. It is reset here so
    // that later tests in the same binary do not inherit it.
    host::TNetConnection::setDefaultSessionToken("");
}

TEST_F(NetConnectionTest, GetInvoiceKeepsWhatTheServerReturnsForItsArguments) {
    conn.Open();
    // These variables go in as arguments and come back changed by the reply. Only listaFil has
    // text, and the recorded request leaves the empty ones out.
    std::string idGerNf, listaClie, idTCliente, listaFil = "0001;0002", idTFilial;
    platform::Date from{20000}, to{20010};
    const host::ServerResult r =
        conn.AppServer().GetInvoice(idGerNf, listaClie, idTCliente, listaFil, idTFilial, from, to);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(server.service.calls().back().request,
              R"(lista_fil: "0001;0002" dt_venc_ini { days: 20000 } dt_venc_fim { days: 20010 })");
    // The fake fills the NF flag and the all-clients flag and moves the end date.
    EXPECT_EQ(idGerNf, "N");
    EXPECT_EQ(idTCliente, "T");
    EXPECT_EQ(listaFil, "0001;0002");
    EXPECT_EQ(from.days, 20000);
    // Sent as 20010 and returned one day later by the fake, so the reply's value must have been
    // copied back into the argument.
    EXPECT_EQ(to.days, 20011);

    // Values the caller does not keep (the first list: empty texts, today twice).
    const host::ServerResult byValue =
        conn.AppServer().GetInvoice("", "", "", "", "", platform::Date{5}, platform::Date{5});
    EXPECT_TRUE(byValue.ok);
    EXPECT_EQ(server.service.calls().back().request, R"(dt_venc_ini { days: 5 } dt_venc_fim { days: 5 })");
}

TEST_F(NetConnectionTest, GeraNFReturnsTheNoteAndTheIndexValueOrRaisesTheServersMessage) {
    conn.Open();
    double vrIndice = 5.25;
    const std::string nr = conn.AppServer().GeraNF("HHH", "II", "M", "0001", platform::Date{20440}, vrIndice);
    EXPECT_EQ(nr, "0000000042");
    // The argument works in both directions: 5.25 goes out in the request and the server's 10.5
    // replaces it.
    EXPECT_DOUBLE_EQ(vrIndice, 10.5);
    // The fake records the sizes of the three data blocks: "HHH" gives 3, "II" gives 2, "M" gives
    // 1. Their different lengths expose any swap between them.
    EXPECT_EQ(server.service.calls().back().request,
              R"(header_data: "3" item_data: "2" message_data: "1" fili_proc: "0001" )"
              R"(data_proc { days: 20440 } vr_indice: 5.25)");

    server.service.geraNfRefusal = "A invoice 0001/0000000007 já possui nota fiscal.";
    conn.setThrowException(false);  // GeraNF has no result to carry the failure
    // Handlers are tried in order, so ServerUnavailable stands before platform::Error; the broader
    // type placed first could take it and hide a wrong classification.
    try {
        conn.AppServer().GeraNF("", "", "", "0001", platform::Date{0}, vrIndice);
        FAIL() << "refusal not raised";
    } catch (const host::ServerUnavailable&) {
        FAIL() << "a refusal is not a transport failure";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "A invoice 0001/0000000007 já possui nota fiscal.");
    }
    EXPECT_DOUBLE_EQ(vrIndice, 10.5);  // untouched by a failed call
}

TEST_F(NetConnectionTest, OnlyTheServersOwnRefusalsReachTheUserInTheirWordsOtherTextsGoToTheLog) {
    std::vector<std::string> logged;
    // The sink holds a reference to the local vector, so the previous sink must be put back before
    // this test ends.
    const host::HostLogSink previous = host::setHostLogSink([&](const std::string& line) { logged.push_back(line); });
    conn.Open();
    struct Case {
        grpc::StatusCode code;
        const char* text;
        const char* shown;
    };
    // Where text and shown are equal, the server's words reach the user. In the other rows the
    // user sees a generic sentence with the numeric status code, such as 2 for UNKNOWN, 10 for
    // ABORTED and 15 for DATA_LOSS.
    const Case cases[] = {
        {grpc::StatusCode::FAILED_PRECONDITION, "Invoice sem itens.", "Invoice sem itens."},
        {grpc::StatusCode::INTERNAL, "Falha no banco de dados.", "Falha no banco de dados."},
        {grpc::StatusCode::UNKNOWN, "Stream removed", "O servidor de aplicação recusou GeraNF (código 2)."},
        {grpc::StatusCode::DATA_LOSS, "frame corrupted", "O servidor de aplicação recusou GeraNF (código 15)."},
        {grpc::StatusCode::PERMISSION_DENIED, "Permissão negada: GeraNF exige o papel fiscal.",
         "Permissão negada: GeraNF exige o papel fiscal."},
        {grpc::StatusCode::UNAUTHENTICATED, "A sessão expirou.", "A sessão expirou."},
        {grpc::StatusCode::ABORTED, "aborted by proxy", "O servidor de aplicação recusou GeraNF (código 10)."},
    };
    for (const Case& c : cases) {
        logged.clear();
        server.service.geraNfCode = c.code;
        server.service.geraNfRefusal = c.text;
        double vrIndice = 1;
        try {
            conn.AppServer().GeraNF("", "", "", "0001", platform::Date{0}, vrIndice);
            ADD_FAILURE() << c.text << ": not raised";
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), c.shown);
        }
        const bool inLog = std::any_of(logged.begin(), logged.end(),
                                       [&](const std::string& l) { return l.find(c.text) != std::string::npos; });
        // Checks both directions: "Stream removed" was replaced for the user, so it must be in the
        // log, while "Invoice sem itens." was shown as it is and must not be logged.
        EXPECT_EQ(inLog, std::string(c.text) != c.shown) << c.text;
    }
    host::setHostLogSink(previous);
}

TEST_F(NetConnectionTest, ServerRefusalTravelsInTheResultToTheCheck) {
    conn.Open();
    server.service.ok = false;
    server.service.message = "Conflito: a invoice 0001/0000000003 foi alterada por outro usuário.";
    // The RPC itself succeeds and only the reply says no. ThrowException is at its default, which
    // raises on a missed deadline, yet a refusal like this still comes back as a result.
    const host::ServerResult r = conn.AppServer().SetInvoice("x");
    EXPECT_FALSE(r.ok);
    try {
        host::checkResult(r);
        FAIL() << "check accepted a failed result";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), server.service.message);
    }
    server.service.message.clear();
    // A refusal without any text must still be raised, so the check has to go by the ok flag and
    // not by whether there is a message.
    EXPECT_THROW(host::checkResult(conn.AppServer().SetInvoice("x")), platform::Error);
}

TEST_F(NetConnectionTest, DeadlineRaisesOrReportsThroughTheResultByThrowException) {
    conn.Open();
    // Lowered only after Open(), so the connect ping is not held to 150 ms.
    conn.setDeadlineMs(150);
    server.service.delayMs = 5000;
    try {
        conn.AppServer().GetMax("0001");
        FAIL() << "deadline not enforced";
    } catch (const host::ServerUnavailable& e) {
        EXPECT_THAT(e.what(), HasSubstr("indisponível em 127.0.0.1:"));
        EXPECT_THAT(e.what(), HasSubstr("GetMax dentro do prazo de 150 ms"));
    }
    // From here the same missed deadline is reported in the result, with ok false and the text in
    // message, until checkResult() turns it into an exception.
    conn.setThrowException(false);
    const host::ServerResult r = conn.AppServer().GetItens("0001", "1");
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, HasSubstr("GetItens dentro do prazo de 150 ms"));
    EXPECT_THROW(host::checkResult(r), platform::Error);
    // The connection stays usable once the server answers in time again (a deadline that
    // a loaded machine cannot miss: reconnecting is not what is measured here).
    server.service.delayMs = 0;
    conn.setDeadlineMs(10000);
    EXPECT_TRUE(conn.AppServer().GetMax("0001").ok);
}

TEST_F(NetConnectionTest, PacketsLargerThanGrpcDefaultsPassBothWays) {
    conn.Open();
    server.service.payload.assign(24UL * 1024 * 1024, 'p');  // default receive limit: 4 MB
    // One call covers both limits: the server must accept a 24 MB request and the client a 24 MB
    // reply.
    const host::ServerResult r = conn.AppServer().SetItens(std::string(24UL * 1024 * 1024, 'd'));
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.payload.size(), server.service.payload.size());
    EXPECT_EQ(server.service.lastDelta().size(), 24u * 1024 * 1024);
}

// The list's reply is read by hand from the received bytes: every field must come through.
TEST_F(NetConnectionTest, LargeListReplyKeepsPayloadMessageAndArguments) {
    conn.Open();
    // The extra 7 bytes keep the length off any round block size, so an incomplete last piece has
    // to be handled too.
    std::string payload(30 * 1024 * 1024 + 7, '\0');
    // Neighbouring bytes differ (i = 1, 2, 3 give 16, 32, 49), so a piece that is lost, repeated
    // or shifted by a few bytes shows up; a constant fill would hide it.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char((i * 131) >> 3);
    server.service.payload = payload;
    std::string idGerNf, listaClie = "2:C1", idTCliente, listaFil, idTFilial;
    platform::Date from{1}, to{2};
    host::ServerResult r = conn.AppServer().GetInvoice(idGerNf, listaClie, idTCliente, listaFil, idTFilial, from, to);
    EXPECT_TRUE(r.ok);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 30 MB strings on failure.
    EXPECT_TRUE(r.payload == payload) << "payload of " << r.payload.size() << " bytes differs";
    EXPECT_EQ(idGerNf, "N");
    EXPECT_EQ(listaClie, "2:C1");
    EXPECT_EQ(to.days, 3);

    server.service.ok = false;
    server.service.message = "Não há conexão com o banco de dados.";
    server.service.payload.clear();
    // Same call with a failed reply: the message must come through, and nothing of the earlier
    // large payload may remain in the result.
    r = conn.AppServer().GetInvoice(idGerNf, listaClie, idTCliente, listaFil, idTFilial, from, to);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Não há conexão com o banco de dados.");
    EXPECT_EQ(r.payload, "");
}

TEST_F(NetConnectionTest, TextThatIsNotUtf8IsRefusedBeforeSending) {
    conn.Open();
    // Forgets what Open() caused, so the emptiness check below concerns only the two refused
    // calls.
    server.service.clear();
    // 0xC3 opens a two-byte sequence, but the text ends there.
    EXPECT_THROW(conn.AppServer().GetMax("00\xC3"), platform::Error);
    // These bytes have the three-byte shape but encode U+D800, a surrogate, which UTF-8 does not
    // allow.
    EXPECT_THROW(conn.AppServer().GetItens("0001", "\xED\xA0\x80"), platform::Error);  // surrogate
    EXPECT_TRUE(server.service.calls().empty());
    // Accented text in valid UTF-8 must still pass, so the check cannot simply be for ASCII.
    EXPECT_TRUE(conn.AppServer().GetMax("São Paulo").ok);
}

TEST_F(NetConnectionTest, AnswerThatCannotBeDecodedIsNotAMissingMethod) {
    conn.Open();
    server.service.ok = false;
    server.service.message = "campo \xFF inválido";  // a string field that is not UTF-8
    try {
        conn.AppServer().GetMax("0001");
        ADD_FAILURE() << "an undecodable answer must raise";
    } catch (const host::ServerUnavailable& e) {
        ADD_FAILURE() << "reported as unavailable: " << e.what();
    } catch (const host::InvalidAnswer& e) {
        EXPECT_THAT(e.what(), HasSubstr("GetMax não pôde ser lida"));
    }
    conn.setThrowException(false);
    EXPECT_THAT(conn.AppServer().GetItens("0001", "1").message, HasSubstr("não pôde ser lida"));

    nettest::PingOnlyServer old;  // an older server: the methods are missing
    host::TNetConnection other;
    other.setHost("127.0.0.1");
    other.setPort(old.port());
    other.Open();
    // The inner handler checks the wording and rethrows, so EXPECT_THROW can still check the type.
    EXPECT_THROW(
        {
            try {
                other.AppServer().GetMax("0001");
            } catch (const host::ServerUnavailable& e) {
                EXPECT_THAT(e.what(), HasSubstr("não oferece o método GetMax"));
                throw;
            }
        },
        host::ServerUnavailable);
}

TEST_F(NetConnectionTest, MessageSizeRefusalNamesTheLimitThatApplied) {
    EXPECT_EQ(conn.maxMessageMb(), 512);  // the server's default too
    conn.setMaxMessageMb(1);
    conn.setThrowException(false);
    conn.Open();
    server.service.payload.assign(2UL * 1024 * 1024, 'p');  // answer past this client's limit
    host::ServerResult r = conn.AppServer().GetMax("0001");
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, HasSubstr("excede o tamanho máximo permitido (1 MB)"));
    // The client's own limit also covers what it sends: 2 MB against 1 MB.
    r = conn.AppServer().SetItens(std::string(2UL * 1024 * 1024, 'd'));  // request past it
    EXPECT_THAT(r.message, HasSubstr("(1 MB)"));

    FakeServer small(3);  // the server's own limit applies to what it receives
    host::TNetConnection other;
    other.setHost("127.0.0.1");
    other.setPort(small.port());
    other.setThrowException(false);
    other.Open();
    // 4 MB is far below this client's default of 512 MB, so the refusal comes from the server, and
    // the message must name its 3 MB and not the client's figure.
    r = other.AppServer().SetItens(std::string(4UL * 1024 * 1024, 'd'));
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, HasSubstr("excede o tamanho máximo permitido (3 MB)"));
    // Metadata past the server's limit (a session token of 64 KB) is not a message size.
    other.setSessionToken(std::string(64UL * 1024, 't'));
    r = other.AppServer().GetMax("0001");
    EXPECT_FALSE(r.ok);
    // gRPC uses RESOURCE_EXHAUSTED for oversized metadata as well as oversized messages, so the
    // status code alone cannot choose the wording.
    EXPECT_THAT(r.message, Not(HasSubstr("excede o tamanho máximo")));
    EXPECT_THAT(r.message, HasSubstr("metadados")) << r.message;
    other.setSessionToken({});
    EXPECT_THROW(other.setMaxMessageMb(0), platform::Error);
    // 2048 MB is 2147483648 bytes, one more than a 32-bit signed int can hold; 2047 MB still fits.
    EXPECT_THROW(other.setMaxMessageMb(2048), platform::Error);
}

TEST_F(NetConnectionTest, AServerOutOfCallThreadsIsToldAsBusyNotAsAMessageSize) {
    conn.setThrowException(false);
    conn.Open();
    server.service.geraNfRefusal = "Server Threadpool Exhausted";
    // The same status code as an oversized message, so the text set above is what tells the two
    // apart.
    server.service.geraNfCode = grpc::StatusCode::RESOURCE_EXHAUSTED;
    double vrIndice = 1.0;
    try {
        // GeraNF throws although ThrowException is off, because it returns the note number and has
        // no result to carry a failure.
        conn.AppServer().GeraNF("h", "i", "m", "0001", platform::Date{0}, vrIndice);
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("chamadas demais ao mesmo tempo e recusou GeraNF"));
        EXPECT_THAT(e.what(), Not(HasSubstr("tamanho")));
    }
}

}  // namespace
