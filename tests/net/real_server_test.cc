// The connection against the real invoice_server program on a reference-only store: one
// call per method, by-reference arguments, refusals, and a server that goes away.
#include "host/net/net_connection.h"
#include "platform/data/client_dataset.h"
#include "platform/data/delta.h"
#include "platform/data/packet.h"
#include "tests/net/reference_store.h"
#include "tools/cli_app.h"
#include "tools/server_process.h"

#include <pwd.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using platform::FieldType;
using ::testing::HasSubstr;
using V = platform::Value;

// The size is given for the Text columns; the Date and Float columns below leave it at 0.
platform::FieldDef field(const char* name, FieldType type, int size = 0) {
    platform::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// Values pair with fields by position, so a row must list its values in the order of the fields.
// Each row becomes one Insert change, with the middle member of the change left empty.
std::string insertDelta(platform::FieldDefs fields, std::vector<std::vector<V>> rows) {
    platform::Delta d;
    d.fields = std::move(fields);
    for (auto& r : rows) d.rows.push_back({platform::ChangeKind::Insert, {}, std::move(r)});
    return d.encode();
}

// One date serves as issue date, due date and both ends of the search below; the text 18/12/2026
// passed to GetMovIndice is the same day.
const platform::Date kDue = platform::makeDate(2026, 12, 18);

// A header the server accepts: its codes registered in the reference store, tax 5 %.
std::string headerDelta(const std::string& nr) {
    // Ten fields, then ten values in the same order. The number is the one part that varies: the
    // tests share a store that refuses a repeated number, so each test needs its own.
    return insertDelta({field("CDFILIAL", FieldType::Text, 4), field("NRINVOICE", FieldType::Text, 10),
                        field("CDCLIENTE", FieldType::Text, 10), field("CDINDICE", FieldType::Text, 4),
                        field("CDTPBAIXAREC", FieldType::Text, 2), field("IDGERNFINVOI", FieldType::Text, 1),
                        field("DTINVOICE", FieldType::Date), field("DTVENINVOICE", FieldType::Date),
                        field("VRPEACRINVOI", FieldType::Float), field("DSLOCAEMBARQ", FieldType::Text, 40)},
                       {{std::string("0001"), nr, std::string("C1"), std::string("0001"), std::string("01"),
                         std::string("N"), kDue, kDue, 5.0, std::string("Porto de Paranaguá")}});
}

// One server process and one store serve the whole suite, while each test gets a fresh connection.
// Invoices stored by one test are still there for the next, so the order of the tests matters.
class RealServerTest : public ::testing::Test {
protected:
    // The reference rows go in before the server starts on the same database file.
    static void SetUpTestSuite() {
        // The process id keeps two runs on one machine out of each other's directory.
        dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("net_real_server." + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir_);
        nettest::makeReferenceStore((*dir_ / "invoice.db").string());
        const std::string exe = tools::executableDir() + "/invoice_server";
        // A failed ASSERT leaves this function early with server_ still null; SetUp checks for
        // that, so the tests fail there instead of using a null pointer.
        ASSERT_TRUE(std::filesystem::exists(exe)) << exe << " not built";
        server_ = new tools::ServerProcess(exe, {"--db", (*dir_ / "invoice.db").string(), "--create-store",
                                                 "--log-level", "error"});
    }
    static void TearDownTestSuite() {
        // The server object goes before the directory, because its database lies inside. Deleting
        // a null server_ is harmless.
        delete server_;
        server_ = nullptr;
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        // The address is supplied by the hook when the connection opens, not set on conn
        // beforehand.
        conn.BeforeConnect = [](host::TNetConnection& sender) {
            sender.setHost(server_->host());
            sender.setPort(server_->port());
        };
        // With this off, a failed call comes back as a ServerResult whose ok is false, which the
        // tests can inspect. The last test turns it on to see the exception.
        conn.setThrowException(false);  // as on the invoice screen
        conn.Open();
    }

    // checkResult throws on a refused result, so a refusal fails the test with its own error
    // before decoding is tried.
    static platform::Packet packet(const host::ServerResult& r) {
        return platform::Packet::decode(host::checkResult(r));
    }

    static tools::ServerProcess* server_;
    static std::filesystem::path* dir_;
    host::TNetConnection conn;
};

tools::ServerProcess* RealServerTest::server_ = nullptr;
std::filesystem::path* RealServerTest::dir_ = nullptr;

// Has to run before the other tests: its first check expects a branch without invoices.
TEST_F(RealServerTest, EveryMethodAnswersOverTheConnection) {
    host::InvoiceServer& srv = conn.AppServer();
    const platform::Packet none = packet(srv.GetMax("0001"));
    ASSERT_EQ(none.rowCount(), 1u);
    EXPECT_EQ(none.fields()[0].name, "MAX");
    // The pattern must match the whole text, so an empty string and one made of blanks both pass.
    EXPECT_THAT(std::string(none.text(0, 0)), ::testing::MatchesRegex(" *"));

    host::checkResult(srv.SetInvoice(headerDelta("0000000001")));
    EXPECT_EQ(packet(srv.GetMax("0001")).text(0, 0), "0000000001");

    // Each VRITEM is the unit value plus the header's 5 %: 10.0 gives 10.5 and 20.0 gives 21.0.
    host::checkResult(srv.SetItens(
        insertDelta({field("CDFILIAL", FieldType::Text, 4), field("NRINVOICE", FieldType::Text, 10),
                     field("NRSEQITINVOI", FieldType::Text, 4), field("CDPRODUTO", FieldType::Text, 10),
                     field("VRUNITEINVOI", FieldType::Float), field("VRITEM", FieldType::Float)},
                    {{std::string("0001"), std::string("0000000001"), std::string("1"), std::string("P1"), 10.0, 10.5},
                     {std::string("0001"), std::string("0000000001"), std::string("2"), std::string("P2"), 20.0, 21.0}})));
    host::checkResult(srv.SetDadosAdi(
        insertDelta({field("CDFILIAL", FieldType::Text, 4), field("NRINVOICE", FieldType::Text, 10),
                     field("NRDADOADIINV", FieldType::Text, 4), field("DSDADOADIINV", FieldType::Text, 200)},
                    {{std::string("0001"), std::string("0000000001"), std::string("1"),
                      std::string("Exportação isenta de IPI.")}})));

    platform::ClientDataSet items, messages;
    items.SetData(host::checkResult(srv.GetItens("0001", "0000000001")));
    messages.SetData(host::checkResult(srv.GetDadosAdi("0001", "0000000001")));
    EXPECT_EQ(items.RecordCount(), 2);
    // No record is moved to, so this reads the first one, item 1, with its 10.5.
    EXPECT_DOUBLE_EQ(items.FieldByName("VRITEM").AsFloat(), 10.5);
    EXPECT_EQ(messages.RecordCount(), 1);
    EXPECT_EQ(messages.FieldByName("DSDADOADIINV").AsString(), "Exportação isenta de IPI.");
    EXPECT_EQ(packet(srv.GetItens("", "")).rowCount(), 0u);  // a header row just started

    // The first list of the screen: five empty texts and one date twice, all by reference.
    std::string idGerNf, listaClie, idTCliente, listaFil, idTFilial;
    // Both ends of the period are the invoice's own date, so finding it shows that the limits are
    // inclusive. They are passed by reference and must come back unchanged.
    platform::Date from = kDue, to = kDue;
    platform::ClientDataSet headers;
    headers.SetData(host::checkResult(srv.GetInvoice(idGerNf, listaClie, idTCliente, listaFil, idTFilial, from, to)));
    ASSERT_EQ(headers.RecordCount(), 1);
    EXPECT_EQ(headers.FieldByName("NRINVOICE").AsString(), "0000000001");
    EXPECT_EQ(headers.FieldByName("DSLOCAEMBARQ").AsString(), "Porto de Paranaguá");
    EXPECT_EQ(from, kDue);
    EXPECT_EQ(to, kDue);
    EXPECT_TRUE(idGerNf.empty());

    // The store registers index 0001 but no movement for it, so a valid date gives an empty
    // packet, not a refusal.
    EXPECT_EQ(packet(srv.GetMovIndice("0001", "M", "0", "18/12/2026")).rowCount(), 0u);
    // February has no 31st. The result is kept unchecked, since packet() would throw on it, and
    // the message must quote the date as it was sent.
    const host::ServerResult badDate = srv.GetMovIndice("0001", "M", "0", "31/02/2026");
    EXPECT_FALSE(badDate.ok);
    EXPECT_THAT(badDate.message, HasSubstr("31/02/2026"));

    // GeraNF for a branch without a note series: the server's refusal, not a transport error.
    double vrIndice = 5.0;
    // GeraNF reports its refusal by an exception although conn was told not to throw.
    // ServerUnavailable has its own handler, ahead of the general one, so that a lost server fails
    // the test instead of passing for a refusal.
    try {
        srv.GeraNF(headers.Data(), items.Data(), messages.Data(), "0001", kDue, vrIndice);
        FAIL() << "note made for an unregistered branch";
    } catch (const host::ServerUnavailable& e) {
        FAIL() << e.what();
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("Nota Fiscal não foi gerada"));
    }
}

TEST_F(RealServerTest, HistoryTellsWhoStoredWhatThroughTheConnectionAndTheCommandLine) {
    host::InvoiceServer& srv = conn.AppServer();
    host::checkResult(srv.SetInvoice(headerDelta("0000000777")));
    // A store without users: the server's own user and machine, which are this test's.
    char hostName[256] = {};
    // One byte is held back so that the zero-filled buffer stays terminated even when the name is
    // cut.
    gethostname(hostName, sizeof hostName - 1);
    const struct { std::string user, host; } os{getpwuid(geteuid())->pw_name, hostName};

    // Asked with 1 and 777 although 0001 and 0000000777 were stored: the server must match the
    // short forms to the padded codes.
    const platform::Packet h = packet(srv.GetHistorico("1", "777"));
    const int field = h.fieldIndex("NMCAMPO"), after = h.fieldIndex("DSVALORDEPOIS");
    ASSERT_GE(field, 0);
    bool shipment = false;
    // An empty history would skip these checks, but then shipment stays false and the check after
    // the loop fails.
    for (std::size_t r = 0; r < h.rowCount(); ++r) {
        EXPECT_EQ(h.text(h.fieldIndex("NMUSUARIO"), r), os.user);
        EXPECT_EQ(h.text(h.fieldIndex("NMESTACAO"), r), os.host);
        EXPECT_EQ(h.text(h.fieldIndex("NMMETODO"), r), "SetInvoice");
        EXPECT_EQ(h.text(h.fieldIndex("IDOPERACAO"), r), "I");
        if (h.text(field, r) == "DSLOCAEMBARQ") {
            shipment = true;
            EXPECT_EQ(h.text(after, r), "Porto de Paranaguá");
        }
    }
    EXPECT_TRUE(shipment);

    // The command line runs inside this process, writing to string streams, but reaches the same
    // server through its own --server address.
    std::ostringstream out, err;
    const int code = tools::runInvoiceCli({"--server", server_->host() + ":" + std::to_string(server_->port()),
                                           "history", "0001", "0000000777"},
                                          out, err);
    EXPECT_EQ(code, tools::kExitOk) << err.str();
    EXPECT_THAT(out.str(), HasSubstr(R"("ok":true)"));
    EXPECT_THAT(out.str(), HasSubstr(R"("DSVALORDEPOIS":"Porto de Paranaguá")"));
    EXPECT_THAT(out.str(), HasSubstr(R"("NMUSUARIO":")" + os.user + "\""));

    // Without the invoice number the command must end as a usage error and name the two arguments
    // it expects.
    std::ostringstream none, noneErr;
    EXPECT_EQ(tools::runInvoiceCli({"--server", server_->host() + ":" + std::to_string(server_->port()), "history", "0001"},
                                   none, noneErr),
              tools::kExitUsage);
    EXPECT_THAT(noneErr.str(), HasSubstr("CDFILIAL NRINVOICE"));
}

TEST_F(RealServerTest, DuplicateInsertIsRefusedThroughTheResultCheck) {
    // The first insert goes through checkResult, so that a refusal here cannot be mistaken for the
    // duplicate's.
    host::checkResult(conn.AppServer().SetInvoice(headerDelta("0000000900")));
    const host::ServerResult again = conn.AppServer().SetInvoice(headerDelta("0000000900"));
    EXPECT_FALSE(again.ok);
    EXPECT_THAT(again.message, HasSubstr("0001/0000000900"));
    EXPECT_THROW(host::checkResult(again), platform::Error);
}

TEST_F(RealServerTest, MalformedDeltaIsRefusedWithAClearMessage) {
    // The argument cannot be decoded as a delta; the refusal must arrive as a result with a
    // message, not as an exception.
    const host::ServerResult r = conn.AppServer().SetItens("not a delta");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
}

// Last: stops the shared server.
TEST_F(RealServerTest, ZzServerThatGoesAwayGivesTheClearError) {
    // Kept before the kill, for comparison with the error message below.
    const std::string address = server_->address();
    server_->kill();  // as a crash would
    conn.setDeadlineMs(3000);
    // SetUp opened conn while the server was still running, so the loss shows up in a call and not
    // in Open.
    const host::ServerResult r = conn.AppServer().GetMax("0001");
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, HasSubstr("Servidor de aplicação indisponível em " + address + "."));
    EXPECT_THROW(host::checkResult(r), platform::Error);
    // The same failure in the other mode: the call itself now throws instead of returning a
    // result.
    conn.setThrowException(true);
    EXPECT_THROW(conn.AppServer().GetMax("0001"), host::ServerUnavailable);
}

}  // namespace
