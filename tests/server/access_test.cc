// Who may call: a store with users admits no call without a live session, each method only
// for the roles of its row, and the history names the session's user. A store without users
// needs no login.
#include "proto/session_metadata.h"
#include "server/access/access_control.h"
#include "server/access/method_permissions.h"
#include "server/access/password_hash.h"
#include "server/access/user_store.h"
#include "server/service_error.h"
#include "tests/server/server_fixture.h"

#include <google/protobuf/descriptor.h>
#include <grpcpp/impl/codegen/client_unary_call.h>
#include <grpcpp/support/byte_buffer.h>

#include <algorithm>
#include <map>
#include <set>

namespace servertest {
namespace {

// Every method the service offers, as its descriptor lists them: a method added to the
// contract is in here without anyone remembering it.
std::vector<std::string> serviceMethods() {
    // The generated pool knows the contracts linked into this program, so the names come from the
    // same generated code the stub uses and need no upkeep here.
    const auto* service =
        google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(cot06000::RdmInvoice::service_full_name());
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(service->method_count()));
    for (int i = 0; i < service->method_count(); ++i) out.push_back(service->method(i)->name());
    return out;
}

// Adds to the server fixture what the access tests need: a call chosen by method name, the
// metadata of a fresh login, and a ready item change. The calls carry exactly the metadata handed
// to them, so a test decides whether a session goes along.
class AccessTest : public ServerTest {
protected:
    // Any method by name with an empty request: what matters is whether it was let in.
    grpc::Status callByName(const std::string& method, const Metadata& metadata) {
        // A plain channel of its own, because the generated stub has one function per method and
        // cannot take a name at run time.
        const auto channel = grpc::CreateChannel(server_->listenAddress(), grpc::InsecureChannelCredentials());
        CallContext ctx(metadata);
        // Zero bytes are the wire form of a protobuf message with no field set, so this one buffer
        // parses as the request of whichever method is called.
        grpc::Slice empty;
        grpc::ByteBuffer request(&empty, 1), reply;
        // gRPC addresses a method as /package.Service/Method. The string is kept in a local
        // because RpcMethod holds only the pointer to its characters, which must stay valid until
        // the call returns.
        const std::string path = "/" + std::string(cot06000::RdmInvoice::service_full_name()) + "/" + method;
        const grpc::internal::RpcMethod rpc(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC);
        // The reply stays undecoded bytes and is dropped; only the status goes back to the caller.
        return grpc::internal::BlockingUnaryCall<grpc::ByteBuffer, grpc::ByteBuffer>(channel.get(), rpc, &ctx, request,
                                                                                     &reply);
    }

    // Logs the user in and returns the token as call metadata. The user is created on first use
    // only, so for a known name the roles argument has no effect: later calls for "ana" pass {}
    // and she keeps Consulta. Every call opens a new session, even for the same user.
    Metadata sessionOf(const std::string& user, server::RoleSet roles) {
        if (!server::findUser(*db_, user)) addUser(user, roles);
        const cot06000::SessaoReply r = login(user, "senha-de-teste");
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns
        // void; after a failed login the caller still gets metadata, with the token of the failed
        // reply.
        EXPECT_TRUE(r.result().ok()) << r.result().message();
        return {{cot06000::kSessionMetadataKey, r.token()}};
    }

    // An item change of invoice 0001/0000000001 as a delta.
    std::string itemChange(double unit) {
        // The items are read through the server, so once users exist metadata_ must hold a live
        // session before this is called. Edit works on the row the data set stands on after
        // loading, and nothing is stored until the caller sends the returned delta.
        auto it = dataset(getItens("0001", "0000000001"), invoice::itemFields());
        it->Edit();
        it->FieldByName("VRUNITEINVOI").SetAsFloat(unit);
        it->Post();
        return it->Delta();
    }
};

// Checks both directions: a method without a row has no rule to be judged by, and a row without a
// method is left over or misspelt.
TEST(MethodPermissions, EveryMethodOfTheServiceHasItsRowAndEveryRowAMethod) {
    const std::vector<std::string> methods = serviceMethods();
    for (const std::string& m : methods) EXPECT_NE(server::permissionOf(m), nullptr) << m << " has no row";
    const std::set<std::string> offered(methods.begin(), methods.end());
    for (const server::MethodPermission& p : server::methodPermissions()) {
        EXPECT_TRUE(offered.count(std::string(p.method))) << p.method << " is not a method of the service";
        // A row that goes by roles has to name at least one, or it would describe a method for
        // nobody.
        if (p.access == server::CallAccess::Roles) {
            EXPECT_NE(p.roles, server::kNoRoles) << p.method;
        }
    }
}

// Who each method is for, written out apart from the server's table: reads for every role
// that works on invoices, changes of invoices, items and NF messages for faturamento,
// everything done to a fiscal note (its number, index, XML, sending) for fiscal, a session's
// own methods for anyone logged in. A method added to the contract fails here until someone
// decides who may call it; a row of the table given other roles fails too.
const std::map<std::string, std::string> kWhoMayCall = {
    {"Ping", "aberto"},
    {"Login", "aberto"},
    {"TrocarSenha", "aberto"},
    {"Logout", "sessão"},
    {"GetSessao", "sessão"},
    {"GetInvoice", "consulta,faturamento,fiscal"},
    {"GetMax", "consulta,faturamento,fiscal"},
    {"GetItens", "consulta,faturamento,fiscal"},
    {"GetDadosAdi", "consulta,faturamento,fiscal"},
    {"GetInvoiceRow", "consulta,faturamento,fiscal"},
    {"GetStoreIdentity", "consulta,faturamento,fiscal"},
    {"GetHistorico", "consulta,faturamento,fiscal"},
    {"GetEstadoNF", "consulta,faturamento,fiscal"},
    {"GetChamadasNF", "consulta,faturamento,fiscal"},
    {"SetInvoice", "faturamento"},
    {"SetItens", "faturamento"},
    {"SetDadosAdi", "faturamento"},
    {"GetMovIndice", "fiscal"},
    {"GeraNF", "fiscal"},
    {"GetXmlNF", "fiscal"},
    {"GetAvisoCertificado", "fiscal"},
    {"TransmitirNF", "fiscal"},
    {"ReenviarNF", "fiscal"},
    {"CancelarNF", "fiscal"},
    {"CartaCorrecaoNF", "fiscal"},
    {"InutilizarNumerosNF", "fiscal"},
    {"GetEventosNF", "fiscal"},
    {"ContingenciaNF", "fiscal,administrador"},
};

// Compares the server's table with kWhoMayCall as text. formatRoles writes roles in a fixed order,
// so an entry above must list them in that order: ContingenciaNF is "fiscal,administrador", and
// the same two roles the other way round would fail.
TEST(MethodPermissions, EachMethodIsForTheRolesItsWorkNeeds) {
    for (const std::string& m : serviceMethods()) {
        const auto intended = kWhoMayCall.find(m);
        if (intended == kWhoMayCall.end()) {
            // Reported and skipped rather than asserted, so one run lists every undecided method.
            ADD_FAILURE() << m << ": who may call it is not decided (add it to kWhoMayCall and method_permissions.cc)";
            continue;
        }
        const server::MethodPermission* row = server::permissionOf(m);
        if (!row) continue;  // told by the test above
        // Only a row that goes by roles has its roles formatted; the two other kinds of access are
        // turned into the words kWhoMayCall uses for them.
        const std::string held = row->access == server::CallAccess::Open      ? "aberto"
                                 : row->access == server::CallAccess::Session ? "sessão"
                                                                              : server::formatRoles(row->roles);
        EXPECT_EQ(held, intended->second) << m;
    }
    // The loop above starts from the service and cannot see an entry of kWhoMayCall whose method
    // is gone; this one starts from the entries.
    const std::vector<std::string> methods = serviceMethods();
    for (const auto& [m, who] : kWhoMayCall)
        EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m << " is not a method of the service";
}

// One role stands alone in the text; several are joined by commas with "ou" before the last, as in
// "consulta, faturamento ou fiscal".
TEST(MethodPermissions, ARefusalNamesTheRolesAndWhatTheyAllow) {
    EXPECT_EQ(server::refusalText(*server::permissionOf("SetItens")),
              "Permissão negada: SetItens exige o papel faturamento (alterar invoices, itens e mensagens de NF).");
    EXPECT_EQ(server::refusalText(*server::permissionOf("GetInvoice")),
              "Permissão negada: GetInvoice exige o papel consulta, faturamento ou fiscal (consultar invoices, "
              "itens, mensagens de NF e histórico).");
}

// Blanks around a name are dropped and the order typed does not matter; formatting gives the fixed
// order whichever way the set was built.
TEST(Roles, ParseAndFormat) {
    EXPECT_EQ(server::parseRoles(" fiscal , consulta"), server::Role::Consulta | server::Role::Fiscal);
    EXPECT_EQ(server::formatRoles(server::Role::Fiscal | server::Role::Consulta), "consulta,fiscal");
    // Refused in turn: no role at all, an empty name after a trailing comma, an unknown name, and
    // a known name with a capital letter.
    for (const char* bad : {"", "consulta,", "gerente", "Consulta"})
        EXPECT_THROW(server::parseRoles(bad), server::ServiceError) << bad;
}

// Tries each method without a session and then, unless it is open, with a session of each single
// role. What to expect is taken from the method's own row, so this test proves that the server
// enforces its table; whether the table is right is checked by
// EachMethodIsForTheRolesItsWorkNeeds.
TEST_P(AccessTest, EveryMethodAgainstEveryRole) {
    addUser("primeiro", server::kEveryRole);  // logins are now required
    struct Holder {
        const char* user;
        server::RoleSet roles;
    };
    const Holder holders[] = {{"consulta", server::roles(server::Role::Consulta)},
                              {"faturamento", server::roles(server::Role::Faturamento)},
                              {"fiscal", server::roles(server::Role::Fiscal)},
                              {"administrador", server::roles(server::Role::Administrador)}};
    // Methods open to everyone last: a failed login there counts against this workstation,
    // and enough of them would hold back the logins of the holders below.
    std::vector<std::string> methods = serviceMethods();
    // The partition moves the methods that are not open to the front and is stable, so each group
    // keeps the order of the contract.
    std::stable_partition(methods.begin(), methods.end(), [](const std::string& m) {
        return server::permissionOf(m)->access != server::CallAccess::Open;
    });
    for (const std::string& method : methods) {
        const server::MethodPermission& row = *server::permissionOf(method);
        const grpc::Status anonymous = callByName(method, {});
        if (row.access == server::CallAccess::Open) {
            // An open method may still fail on the empty request for reasons of its own, so only
            // the two access codes are ruled out.
            EXPECT_NE(anonymous.error_code(), grpc::StatusCode::UNAUTHENTICATED) << method;
            EXPECT_NE(anonymous.error_code(), grpc::StatusCode::PERMISSION_DENIED) << method;
            continue;
        }
        // Without a session the answer is UNAUTHENTICATED whatever roles the method wants;
        // PERMISSION_DENIED is for a known user with the wrong role.
        EXPECT_EQ(anonymous.error_code(), grpc::StatusCode::UNAUTHENTICATED) << method;
        EXPECT_EQ(anonymous.error_message(), "É preciso entrar com usuário e senha.") << method;
        for (const Holder& h : holders) {
            // A session of its own for each call: Logout ends the one it is given.
            const grpc::Status st = callByName(method, sessionOf(h.user, h.roles));
            // Being let in does not mean success: the empty request may be refused by the method
            // itself, so an admitted call is only required not to end in an access code.
            if (server::mayCall(row, h.roles)) {
                EXPECT_NE(st.error_code(), grpc::StatusCode::PERMISSION_DENIED) << method << " " << h.user;
                EXPECT_NE(st.error_code(), grpc::StatusCode::UNAUTHENTICATED) << method << " " << h.user;
            } else {
                EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED) << method << " " << h.user;
                EXPECT_EQ(st.error_message(), server::refusalText(row)) << method << " " << h.user;
            }
        }
    }
}

// Sends reads and writes without a valid session and then looks in the store itself: neither the
// answers nor the tables may show that the calls did anything.
TEST_P(AccessTest, TheIntruderWithoutASessionGetsNothingAndLeavesNothing) {
    insertInvoiceWithTwoItems();
    const std::string delta = itemChange(1);  // read before the first user made logins required
    addUser("admin", server::kEveryRole);

    CallContext read;
    cot06000::GetInvoiceReply list;
    // This context is built without metadata_, so the call carries no session at all.
    EXPECT_EQ(stub_->GetInvoice(&read, cot06000::GetInvoiceRequest(), &list).error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
    // The refusal must not bring data along with the error code.
    EXPECT_EQ(list.result().payload(), "");
    // Three ways to come without a session: no metadata, a token nobody was given, and a user name
    // claimed in a header of its own.
    for (const Metadata& forged : {Metadata{}, Metadata{{cot06000::kSessionMetadataKey, "x"}},
                                   Metadata{{"invoice-user-bin", "diretora.financeira"}}}) {
        metadata_ = forged;
        CallContext write(metadata_);
        cot06000::DeltaRequest req;
        req.set_delta(delta);
        cot06000::Result res;
        EXPECT_EQ(stub_->SetItens(&write, req, &res).error_code(), grpc::StatusCode::UNAUTHENTICATED);
        cot06000::GeraNFReply note;
        CallContext noteCtx(metadata_);
        EXPECT_EQ(stub_->GeraNF(&noteCtx, cot06000::GeraNFRequest(), &note).error_code(),
                  grpc::StatusCode::UNAUTHENTICATED);
        CallContext xml(metadata_);
        cot06000::InvoiceKey key;
        key.set_cd_filial("0001");
        key.set_nr_invoice("0000000001");
        EXPECT_EQ(stub_->GetXmlNF(&xml, key, &res).error_code(), grpc::StatusCode::UNAUTHENTICATED);
    }
    // The refused delta would have set this price to 1. Only the first three characters are
    // compared, so a stored form such as 100.0 passes as well.
    EXPECT_EQ(text("SELECT VRUNITEINVOI FROM ITEMINVOICE WHERE NRSEQITINVOI = '1'").substr(0, 3), "100");
    EXPECT_EQ(count("SELECT 1 FROM NOTAFISCAL"), 0);
    EXPECT_EQ(count("SELECT 1 FROM AUDITORIA"), 0);
}

// Ends sessions in one way after another and expects the same refusal each time. The UPDATE
// statements have no WHERE and hit all sessions in the table, so each later step logs in again
// after them; a session opened earlier would already be refused for another reason.
TEST_P(AccessTest, MissingExpiredIdleRevokedForgedAndDisabledSessionsAreRefused) {
    insertInvoiceWithTwoItems();
    // GetMax is open to Consulta, the role "ana" gets, so a refusal here can only come from the
    // state of the session.
    auto status = [&](const Metadata& m) {
        CallContext ctx(m);
        cot06000::GetMaxRequest req;
        req.set_cd_filial("0001");
        cot06000::Result res;
        return stub_->GetMax(&ctx, req, &res).error_code();
    };
    // Returns the outcome besides checking it, and the text says in the failure message which case
    // broke.
    auto refused = [&](const Metadata& m, const char* what) {
        const grpc::StatusCode code = status(m);
        EXPECT_EQ(code, grpc::StatusCode::UNAUTHENTICATED) << what;
        return code == grpc::StatusCode::UNAUTHENTICATED;
    };
    const Metadata live = sessionOf("ana", server::roles(server::Role::Consulta));
    // The same call has to succeed first, or the refusals below would prove nothing.
    EXPECT_EQ(status(live), grpc::StatusCode::OK);

    EXPECT_TRUE(refused({}, "missing"));
    std::string forged = live.front().second;
    // Changing one character to A, or to B if it already is A, always gives a different token of
    // the same length.
    forged[0] = forged[0] == 'A' ? 'B' : 'A';
    EXPECT_TRUE(refused({{cot06000::kSessionMetadataKey, forged}}, "forged"));

    // 1 is a moment long past, so the sessions open now are over.
    exec("UPDATE SESSAO SET DTHREXPIRA = 1");
    EXPECT_TRUE(refused(live, "expired"));

    const Metadata idle = sessionOf("ana", {});
    // Only the last use is moved back; this session's expiry stays as the login set it, so
    // idleness alone must refuse it.
    exec("UPDATE SESSAO SET DTHRULTUSO = 1");
    EXPECT_TRUE(refused(idle, "idle"));

    const Metadata revoked = sessionOf("ana", {});
    {
        CallContext ctx(revoked);
        cot06000::Result res;
        // Logout reports in two places: the call's status and the result inside the reply. Both
        // must be good, or the refusal below would not be the logout's doing.
        ASSERT_TRUE(stub_->Logout(&ctx, cot06000::Empty(), &res).ok());
        EXPECT_TRUE(res.ok()) << res.message();
    }
    EXPECT_TRUE(refused(revoked, "revoked by logout"));

    const Metadata disabled = sessionOf("ana", {});
    // Changed directly in the store while the server runs, so the server has to notice at the next
    // call, although the session itself was not touched.
    server::setActive(*db_, "ana", false);
    EXPECT_TRUE(refused(disabled, "its user disabled"));
    EXPECT_EQ(count("SELECT 1 FROM SESSAO WHERE DSHASHTOKEN = '" + live.front().second + "'"), 0)
        << "the token itself is never stored";
}

// Follows one user from refused logins through a normal one to a forced change of password,
// checking at each step what the reply gives away.
TEST_P(AccessTest, LoginAnswersAndPasswordChange) {
    addUser("bruno", server::roles(server::Role::Faturamento), "senha-certa");
    const cot06000::SessaoReply wrong = login("bruno", "senha-errada");
    const cot06000::SessaoReply missing = login("ninguem", "senha-certa");
    const cot06000::SessaoReply malformed = login("nome com espaço", "senha-certa");
    // A wrong password, an unknown user and an impossible name must get the same answer, so the
    // reply does not tell which names exist.
    for (const auto* r : {&wrong, &missing, &malformed}) {
        EXPECT_FALSE(r->result().ok());
        EXPECT_EQ(r->result().message(), "Usuário ou senha inválidos.");
        EXPECT_EQ(r->token(), "");
        EXPECT_FALSE(r->trocar_senha());
    }

    const cot06000::SessaoReply good = login(" Bruno ", "senha-certa");  // the typed form of the name
    ASSERT_TRUE(good.result().ok()) << good.result().message();
    EXPECT_EQ(good.usuario(), "bruno");
    EXPECT_EQ(std::vector<std::string>(good.papeis().begin(), good.papeis().end()),
              std::vector<std::string>{"faturamento"});
    // The reply lists the methods the user's roles admit: Faturamento brings SetInvoice and the
    // shared read GetInvoice, but neither of the two methods kept for Fiscal.
    const std::set<std::string> methods(good.metodos().begin(), good.metodos().end());
    EXPECT_TRUE(methods.count("SetInvoice"));
    EXPECT_FALSE(methods.count("GeraNF"));
    EXPECT_TRUE(methods.count("GetInvoice"));
    EXPECT_FALSE(methods.count("GetXmlNF"));

    // A password set by an administrator is changed at the next login.
    server::setPassword(*db_, "bruno", server::hashPassword("temporaria", server::PasswordCost::minimum()), true, 0);
    // The password is right, yet there is no session: the reply only asks for the change, and the
    // empty token means nothing else can be called before it.
    const cot06000::SessaoReply must = login("bruno", "temporaria");
    EXPECT_FALSE(must.result().ok());
    EXPECT_TRUE(must.trocar_senha());
    EXPECT_EQ(must.token(), "");
    // Sends no session, since a user who must change the password has none; the current password
    // is the proof instead. A refusal comes in the reply's result, while the call itself still
    // ends OK.
    auto change = [&](const std::string& current, const std::string& next) {
        CallContext ctx;
        cot06000::TrocarSenhaRequest req;
        req.set_usuario("bruno");
        req.set_senha_atual(current);
        req.set_senha_nova(next);
        cot06000::SessaoReply reply;
        EXPECT_TRUE(stub_->TrocarSenha(&ctx, req, &reply).ok());
        return reply;
    };
    // "curta" has 5 characters, below the 8 required. "temporaria" has 10, so the next attempt
    // passes the length check and fails only for being the current password. Neither refusal may
    // alter anything, as the third attempt still gives "temporaria" as current.
    EXPECT_EQ(change("temporaria", "curta").result().message(), "A nova senha deve ter de 8 a 1024 caracteres.");
    EXPECT_EQ(change("temporaria", "temporaria").result().message(), "A nova senha deve ser diferente da atual.");
    const cot06000::SessaoReply changed = change("temporaria", "nova-senha-boa");
    ASSERT_TRUE(changed.result().ok()) << changed.result().message();
    // A successful change also logs the user in, so no second login is needed.
    EXPECT_NE(changed.token(), "");
    EXPECT_TRUE(login("bruno", "nova-senha-boa").result().ok());
    EXPECT_FALSE(login("bruno", "temporaria").result().ok());
    EXPECT_EQ(text("SELECT IDTROCASENHA FROM USUARIO WHERE NMUSUARIO = 'bruno'"), "N");
    // rfind with position 0 can match only at the start, so 0 means that the stored text begins
    // with this prefix.
    EXPECT_EQ(text("SELECT DSSENHAHASH FROM USUARIO WHERE NMUSUARIO = 'bruno'").rfind("$argon2id$", 0), 0u);
}

// With no user in the store the calls go through without a token and are attributed to the user
// the server process runs as.
TEST_P(AccessTest, AStoreWithoutUsersNeedsNoLoginAndItsOwnUserHoldsEveryRole) {
    insertInvoiceWithTwoItems();
    ASSERT_TRUE(call("SetItens", itemChange(7)).ok());
    CallContext ctx;
    cot06000::SessaoReply s;
    ASSERT_TRUE(stub_->GetSessao(&ctx, cot06000::Empty(), &s).ok());
    EXPECT_FALSE(s.login_exigido());
    EXPECT_EQ(s.usuario(), server::processUserName());
    // Four is the full set of roles, the same ones EveryMethodAgainstEveryRole gives to its
    // holders.
    EXPECT_EQ(s.papeis_size(), 4);
    EXPECT_EQ(static_cast<std::size_t>(s.metodos_size()), serviceMethods().size());
    EXPECT_EQ(text("SELECT NMUSUARIO FROM AUDITORIA"), server::processUserName());
}

// A session belongs to the store and not to the server that opened it: the token issued by the
// first server must work on the second after the first has stopped.
TEST_P(AccessTest, AnotherServerOnTheStoreAcceptsTheSessionAndKeepsItWhenTheFirstIsGone) {
    insertInvoiceWithTwoItems();
    loginAs("carla", server::roles(server::Role::Faturamento));
    // The copied settings lead the second server to the same store; port 0 lets the system pick a
    // free port, so both can run at once.
    server::ServerSettings s = server_->settings();
    s.port = 0;
    auto second = std::make_unique<server::ServerInstance>(s);
    second->start();
    server_->shutdown(std::chrono::seconds(1));
    // Only the stub is replaced. metadata_ keeps the token from the first server, and that token
    // is what is being tested.
    stub_ =
        cot06000::RdmInvoice::NewStub(grpc::CreateChannel(second->listenAddress(), grpc::InsecureChannelCredentials()));
    ASSERT_TRUE(call("SetItens", itemChange(9)).ok());
    EXPECT_EQ(text("SELECT NMUSUARIO FROM AUDITORIA"), "carla");
    // The stub holds the channel to the second server, so it is let go before that server is shut
    // down.
    stub_.reset();
    second->shutdown(std::chrono::seconds(1));
}

// TEST_P cases run only through an instantiation, once for each parameter it supplies; the plain
// TEST cases above do not touch the store and run once.
INSTANTIATE_ENGINES(AccessTest);

}  // namespace
}  // namespace servertest
