/*
 * Starts an application server for each test, inside the test's own process, and gives the test
 * two ways to reach it: a direct database connection and a gRPC stub. The direct connection
 * arranges rows and reads back what the server stored, while the stub helpers go through the
 * server as a client would. SetUp builds the store, settings, server, connection, reference rows
 * and stub in that order, since each step uses the ones before it. The codes written by the
 * reference rows are repeated as literals in the insert helpers and requests, so they have to
 * change together. The shared metadata_ carries the session that loginAs obtains into the later
 * calls.
 */
#include "tests/server/server_fixture.h"

#include "proto/session_metadata.h"
#include "server/access/password_hash.h"
#include "server/access/user_store.h"

#include "tests/server/nfe_test_support.h"

#include <fstream>
#include <unistd.h>

namespace servertest {

using platform::Date;

// Only inserts, so the tables must exist before it runs. Other helpers rely on these exact values:
// insertInvoice uses company 01, index 0001 and settlement 01, insertMessage uses message 001, and
// geraNF sends the 5.25 stored here for index 0001 on 2026-12-18. The three clients differ on
// purpose-relevant columns: C1 has a country but no state, C2 has a 14-digit registration and a
// state registration, C3 has an 11-digit one and no state registration.
void seedReference(server::Database& db) {
    db.exec(R"SQL(
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA, DSENDEEMPR, NMMUNICIPIOEMPR, NRINSJUREMPR, SGESTADOEMPR, NRCEPEMPR,
  NRINSESTEMPR, CDREGTRIBEMPR, NRENDEEMPR, NMBAIREMPR, CDMUNIBGEEMPR)
  VALUES ('01', 'Exportadora Ipê', 'Rua A, 1', 'São Paulo', '47.352.186/0001-01', 'SP', '01310-200', '110042490114',
  '3', '1', 'Centro', '3550308');
INSERT INTO SERIENF (CDEMPRESA, CDSERIE, DSSERIE) VALUES ('01', '1', 'Série 1');
INSERT INTO FILIAL (CDFILIAL, CDEMPRESA, NMFILIAL, CDSERIE) VALUES ('0001', '01', 'Matriz', '1');
INSERT INTO FILIAL (CDFILIAL, CDEMPRESA, NMFILIAL, CDSERIE) VALUES ('0002', '01', 'Santos', '9');
INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMFANTCLIE, IDTPIJURCLIE, NMPAISCLIE, DSENDECLIE, NMBAIRCLIE,
  NMMUNICIPIOCLIE, CDPAISCLIE) VALUES ('C1', 'X1-2345', 'Acme Corp', 'E', 'Estados Unidos', '1 Main St', 'Downtown',
  'Houston', '2496');
INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMFANTCLIE, IDTPIJURCLIE, DSENDECLIE, NMBAIRCLIE, NMMUNICIPIOCLIE,
  SGESTADOCLIE, NRCEPCLIE, CDMUNIBGECLIE, NRINSESTCLIE) VALUES ('C2', '11222333000181', 'Café Bom', 'J', 'Rua B',
  'Centro', 'Santos', 'SP', '11060-003', '3548500', '633.007.553.114');
INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMFANTCLIE, IDTPIJURCLIE, DSENDECLIE, NMBAIRCLIE, NMMUNICIPIOCLIE,
  SGESTADOCLIE, NRCEPCLIE, CDMUNIBGECLIE) VALUES ('C3', '52998224725', 'João', 'F', 'Rua C', 'Centro', 'Franca', 'SP',
  '14400-000', '3516200');
INSERT INTO INDICE (CDINDICE, NMINDICE, IDPERVALOR, CDTPINDICE, SGINDICE) VALUES ('0001', 'Dólar', '0', 'M', 'US$');
INSERT INTO INDICE (CDINDICE, NMINDICE, IDPERVALOR, CDTPINDICE, SGINDICE) VALUES ('0002', 'Ajuste', '1', 'P', '%');
INSERT INTO MOVINDICE (CDINDICE, DTMOVINDICE, VRMOVINDICE) VALUES ('0001', '2026-12-18', 5.25);
INSERT INTO MOVINDICE (CDINDICE, DTMOVINDICE, VRMOVINDICE) VALUES ('0002', '2026-12-18', 10);
INSERT INTO TIPOBAIXAREC (CDTPBAIXAREC, NMTPBAIXAREC) VALUES ('01', 'Carta de crédito');
INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNCMPROD, SGUNIDPROD, CDCFOPPROD)
  VALUES ('P1', 'A1', 'Café em grãos', '09011110', 'SC', '7102');
INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNCMPROD, SGUNIDPROD, CDCFOPPROD)
  VALUES ('P2', 'A2', 'Açúcar', '17011400', 'SC', '7102');
INSERT INTO MENSAGEM (CDMENSAGEM, DSMENSAGEM) VALUES ('001', 'Exportação isenta de ICMS')
)SQL");
}

server::nfe::CertificateSetting writeTestCertificate(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto write = [](const std::filesystem::path& file, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    };
    // The certificate path comes first and the password path second, the order of the setting's
    // members.
    return {write(folder / "empresa01.p12", nfetest::testPkcs12().bytes),
            write(folder / "empresa01.senha", nfetest::testPkcs12().password + "\n")};
}

void ServerTest::SetUp() {
    SKIP_UNLESS_ENGINE(GetParam());
    store_ = std::make_unique<storetest::ScratchStore>(GetParam());
    location_ = store_->location();
    static int serial = 0;
    // The process id separates test programs running at the same time, and the counter separates
    // tests within one: the second test of process 4321 gets "server_test_cert.4321.2".
    certificateFolder_ = std::filesystem::temp_directory_path() /
                         ("server_test_cert." + std::to_string(::getpid()) + "." + std::to_string(++serial));
    server::ServerSettings s;
    // Port 0 lets the system pick a free port; newStub asks the running server for the address it
    // really got.
    s.port = 0;
    s.database = location_;
    s.nfeCertificates["01"] = writeTestCertificate(certificateFolder_);
    s.logLevel = server::LogLevel::Error;
    s.nfeAutomatic = false;  // no test reaches the real authorities
    server::setLogLevel(s.logLevel);
    // Runs after the defaults, so a test's choices win, and before the server is built from s,
    // which is local and has no effect afterwards.
    adjustSettings(s);
    server_ = std::make_unique<server::ServerInstance>(s);
    server_->start();
    // The test's own connection, separate from the server's, so rows can be arranged and checked
    // without a call.
    db_ = server::openDatabase(location_);
    seedReference(*db_);
    stub_ = newStub();
}

// GoogleTest runs this even when SetUp stopped early, so each step has to cope with members that
// were never set. The order reverses SetUp: the client goes before the server, and the store goes
// last because the server and db_ both work on it.
void ServerTest::TearDown() {
    stub_.reset();
    if (server_) server_->shutdown(std::chrono::seconds(5));
    server_.reset();
    db_.reset();
    store_.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    std::filesystem::remove_all(certificateFolder_, ec);
}

std::unique_ptr<cot06000::RdmInvoice::Stub> ServerTest::newStub() const {
    grpc::ChannelArguments args;
    // 256 MiB each way; gRPC's default limit for received messages is 4 MB.
    args.SetMaxReceiveMessageSize(256 * 1024 * 1024);
    args.SetMaxSendMessageSize(256 * 1024 * 1024);
    // Each stub its own connection, as separate screens have.
    args.SetInt("grpc.use_local_subchannel_pool", 1);
    auto channel = grpc::CreateCustomChannel(server_->listenAddress(), grpc::InsecureChannelCredentials(), args);
    return cot06000::RdmInvoice::NewStub(channel);
}

// Parameter numbers count only the question marks, not the literals between them, so number 4 is
// IDGERNFINVOI although it is the eighth column. The totals are stored as 0, and insertItem does
// not update them.
void ServerTest::insertInvoice(const std::string& branch, const std::string& number, const std::string& client,
                               Date due, const std::string& note) {
    auto st = db_->prepare(
        "INSERT INTO INVOICE (CDFILIAL, NRINVOICE, CDCLIENTE, CDEMPRESA, CDINDICE, CDTPBAIXAREC, CDTPINDICE,"
        " IDGERNFINVOI, NRLANCTONF, DTVENINVOICE, DTINVOICE, VRPEACRINVOI, VRSUBTOTAL, VRTOTAL, DSLOCAEMBARQ)"
        " VALUES (?, ?, ?, '01', '0001', '01', 'M', ?, ?, ?, ?, 10, 0, 0, 'Porto de Santos – SP')");
    st->bindText(1, branch);
    st->bindText(2, number);
    st->bindText(3, client);
    // The flag follows the note number: an empty note gives "N", and a note such as "1" gives "S"
    // with "1" in NRLANCTONF.
    st->bindText(4, note.empty() ? "N" : "S");
    st->bindText(5, note);
    st->bindText(6, server::toSqlDate(due));
    st->bindText(7, "2026-12-01");
    st->step();
}

// Sets fields only; making the row current beforehand and posting it afterwards are left to the
// caller.
void ServerTest::fillValidHeader(platform::ClientDataSet& h, const std::string& branch, const std::string& number,
                                 const std::string& client) {
    h.FieldByName("CDFILIAL").SetAsString(branch);
    h.FieldByName("NRINVOICE").SetAsString(number);
    h.FieldByName("CDCLIENTE").SetAsString(client);
    h.FieldByName("CDTPBAIXAREC").SetAsString("01");
    h.FieldByName("CDINDICE").SetAsString("0001");
    h.FieldByName("IDGERNFINVOI").SetAsString("N");
    h.FieldByName("DTINVOICE").SetAsDate(date(2026, 12, 1));
    h.FieldByName("DTVENINVOICE").SetAsDate(date(2026, 12, 18));
    h.FieldByName("VRPEACRINVOI").SetAsFloat(10);
}

void ServerTest::insertItem(const std::string& branch, const std::string& number, const std::string& seq,
                            const std::string& product, double unit, double withTax) {
    auto st = db_->prepare(
        "INSERT INTO ITEMINVOICE (CDFILIAL, NRINVOICE, NRSEQITINVOI, CDPRODUTO, VRUNITEINVOI, VRITEM)"
        " VALUES (?, ?, ?, ?, ?, ?)");
    st->bindText(1, branch);
    st->bindText(2, number);
    st->bindText(3, seq);
    st->bindText(4, product);
    st->bindDouble(5, unit);
    st->bindDouble(6, withTax);
    st->step();
}

// The message code is fixed at 001, but the text is the caller's and need not match the seeded
// DSMENSAGEM.
void ServerTest::insertMessage(const std::string& branch, const std::string& number, const std::string& seq,
                               const std::string& text) {
    auto st = db_->prepare(
        "INSERT INTO DADOSADICINV (CDFILIAL, NRINVOICE, NRDADOADIINV, CDMENSAGEM, DSDADOADIINV)"
        " VALUES (?, ?, ?, '001', ?)");
    st->bindText(1, branch);
    st->bindText(2, number);
    st->bindText(3, seq);
    st->bindText(4, text);
    st->step();
}

// The amounts agree with the 10 % that insertInvoice stores: 100 becomes 110 and 50 becomes 55.
// The due date is the day for which the seeded indexes have values.
void ServerTest::insertInvoiceWithTwoItems() {
    insertInvoice("0001", "0000000001", "C1", date(2026, 12, 18));
    insertItem("0001", "0000000001", "1", "P1", 100, 110);
    insertItem("0001", "0000000001", "2", "P2", 50, 55);
    insertMessage("0001", "0000000001", "1", "Frete por conta do cliente");
}

// Counts the rows stepped through, not a value in them, so a "SELECT COUNT(*)" query would give 1
// whatever the table holds.
int ServerTest::count(const std::string& sql) {
    auto st = db_->prepare(sql);
    int n = 0;
    while (st->step()) ++n;
    return n;
}

std::string ServerTest::text(const std::string& sql) {
    auto st = db_->prepare(sql);
    // The marker tells a query without rows from one whose first column is empty.
    return st->step() ? std::string(st->columnText(0)) : std::string("<no row>");
}

// Checks only that the call itself went through. A refusal by the server comes back in the result,
// and the caller has to look at its ok().
cot06000::Result ServerTest::call(const std::string& method, const std::string& deltaBytes) {
    CallContext ctx(metadata_);
    cot06000::DeltaRequest req;
    req.set_delta(deltaBytes);
    cot06000::Result res;
    grpc::Status st;
    if (method == "SetInvoice") st = stub_->SetInvoice(&ctx, req, &res);
    else if (method == "SetItens") st = stub_->SetItens(&ctx, req, &res);
    else if (method == "SetDadosAdi") st = stub_->SetDadosAdi(&ctx, req, &res);
    else ADD_FAILURE() << "unknown method " << method;
    EXPECT_TRUE(st.ok()) << st.error_message();
    return res;
}

namespace {

// The checks are EXPECT because ASSERT needs a function returning void; after a failure the
// payload is therefore still decoded.
platform::Packet payloadOf(const grpc::Status& st, const cot06000::Result& res) {
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_TRUE(res.ok()) << res.message();
    return platform::Packet::decode(res.payload());
}

}  // namespace

platform::Packet ServerTest::getInvoice(const cot06000::GetInvoiceRequest& req) {
    CallContext ctx(metadata_);
    cot06000::GetInvoiceReply reply;
    auto st = stub_->GetInvoice(&ctx, req, &reply);
    return payloadOf(st, reply.result());
}

platform::Packet ServerTest::getItens(const std::string& branch, const std::string& number) {
    CallContext ctx(metadata_);
    cot06000::InvoiceKey key;
    key.set_cd_filial(branch);
    key.set_nr_invoice(number);
    cot06000::Result res;
    auto st = stub_->GetItens(&ctx, key, &res);
    return payloadOf(st, res);
}

platform::Packet ServerTest::getDadosAdi(const std::string& branch, const std::string& number) {
    CallContext ctx(metadata_);
    cot06000::InvoiceKey key;
    key.set_cd_filial(branch);
    key.set_nr_invoice(number);
    cot06000::Result res;
    auto st = stub_->GetDadosAdi(&ctx, key, &res);
    return payloadOf(st, res);
}

std::string ServerTest::getMax(const std::string& branch) {
    CallContext ctx(metadata_);
    cot06000::GetMaxRequest req;
    req.set_cd_filial(branch);
    cot06000::Result res;
    auto st = stub_->GetMax(&ctx, req, &res);
    const platform::Packet p = payloadOf(st, res);
    EXPECT_EQ(p.rowCount(), 1u);
    EXPECT_EQ(p.fields().at(0).name, "MAX");
    // The row count check above does not stop the function, so an empty packet must be handled
    // before reading row 0.
    return p.rowCount() ? std::string(p.text(0, 0)) : "<no row>";
}

// The type "M" and "0" match the seeded index 0001. The due date travels as text, so a test can
// also send one that is not a date.
cot06000::Result ServerTest::getMovIndice(const std::string& index, const std::string& dueText) {
    CallContext ctx(metadata_);
    cot06000::GetMovIndiceRequest req;
    req.set_cd_indice(index);
    req.set_cd_tp_indice("M");
    req.set_id_per_valor("0");
    req.set_dt_venc(dueText);
    cot06000::Result res;
    auto st = stub_->GetMovIndice(&ctx, req, &res);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return res;
}

// Fetches its three packets through the server first, so the session in metadata_ must be allowed
// to read them too. The returned status and the reply are left unchecked for the caller.
grpc::Status ServerTest::geraNF(const std::string& branch, const std::string& number, cot06000::GeraNFReply& reply,
                                const std::string& filiProc) {
    // The screen sends the whole list, the current invoice's items and its messages.
    cot06000::GetInvoiceRequest all;
    const platform::Packet header = getInvoice(all);
    const platform::Packet items = getItens(branch, number);
    const platform::Packet messages = getDadosAdi(branch, number);
    // Created after the fetches because its 60-second deadline starts at construction, and a gRPC
    // client context serves a single call.
    CallContext ctx(metadata_);
    cot06000::GeraNFRequest req;
    req.set_header_data(header.encode());
    req.set_item_data(items.encode());
    req.set_message_data(messages.encode());
    req.set_fili_proc(filiProc);
    req.mutable_data_proc()->set_days(date(2026, 12, 18).days);
    req.set_vr_indice(5.25);
    return stub_->GeraNF(&ctx, req, &reply);
}

void ServerTest::addUser(const std::string& name, server::RoleSet roles, const std::string& password) {
    server::StoredUser u;
    u.name = name;
    u.passwordHash = server::hashPassword(password, server::PasswordCost::minimum());
    u.roles = roles;
    // Qualified, since the plain name would find this member function; it writes straight to the
    // store, without a server call.
    server::addUser(*db_, u);
}

cot06000::SessaoReply ServerTest::login(const std::string& name, const std::string& password) {
    // Carries no metadata, so a session already held is not sent with the login.
    CallContext ctx;
    cot06000::LoginRequest req;
    req.set_usuario(name);
    req.set_senha(password);
    cot06000::SessaoReply reply;
    const grpc::Status st = stub_->Login(&ctx, req, &reply);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return reply;
}

// The roles count only when the user is added here; an existing user keeps the stored ones. An
// existing user must also have the default password, or the login is refused.
void ServerTest::loginAs(const std::string& name, server::RoleSet roles) {
    if (!server::findUser(*db_, name)) addUser(name, roles);
    const cot06000::SessaoReply reply = login(name, "senha-de-teste");
    // A failure leaves only this function: metadata_ keeps its former content and the calling test
    // goes on.
    ASSERT_TRUE(reply.result().ok()) << reply.result().message();
    // Replaces the whole list, dropping an earlier session and any other metadata a test had set.
    metadata_ = {{cot06000::kSessionMetadataKey, reply.token()}};
}

std::unique_ptr<platform::ClientDataSet> ServerTest::dataset(const platform::Packet& p, platform::FieldDefs defs) {
    auto ds = std::make_unique<platform::ClientDataSet>();
    ds->setFieldDefs(std::move(defs));
    ds->loadPacket(p);
    return ds;
}

}  // namespace servertest
