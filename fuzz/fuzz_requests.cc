// The remote methods fed arbitrary requests: the first byte picks the method (its low five
// bits) and who calls (its high three bits, below), the rest is its request message, handed
// to the service in process on a scratch SQLite store with the demo data. Every answer must
// be a valid result or a clear refusal in Portuguese (never a storage or internal failure),
// and after every write that was stored the store must hold its invariants and pass SQLite's
// integrity check. Who calls:
//   0  the store without users (the embedded default): no session needed
//   1  the store with users, no session sent        4  a session that was ended
//   2  a session holding every role                 5  a forged token: the next byte is its
//   3  a session of role consulta                      length, then its bytes
// On the store with users a call without a live session, or of a method the session's roles
// do not allow, must be refused before it runs, and leaves the history as it was.
#include "db/demo/demo_data.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/code_form.h"
#include "proto/session_metadata.h"
#include "server/access/method_permissions.h"
#include "server/access/password_hash.h"
#include "server/access/session_store.h"
#include "server/access/session_token.h"
#include "server/access/user_store.h"
#include "server/logger.h"
#include "server/note_events.h"
#include "server/note_sender.h"
#include "server/rdm_service.h"
#include "server/storage/schema.h"
#include "server/store_invariants.h"
#include "tools/soak/portuguese_text.h"

#include <google/protobuf/stubs/logging.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/test/server_context_test_spouse.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes stored between two returns to the pristine demo store: the store drifts while the
// fuzzer explores, but never so far that no invoice is left to change.
constexpr int kWritesPerStore = 500;

// The methods by their number in the first byte.
constexpr std::array<const char*, 28> kMethods{"GetInvoice",
                                               "GetMax",
                                               "GetItens",
                                               "GetDadosAdi",
                                               "SetInvoice",
                                               "SetItens",
                                               "SetDadosAdi",
                                               "GetMovIndice",
                                               "GeraNF",
                                               "Ping",
                                               "Login",
                                               "TrocarSenha",
                                               "GetSessao",
                                               "GetEstadoNF",
                                               "GetChamadasNF",
                                               "TransmitirNF",
                                               "GetAvisoCertificado",
                                               "GetInvoiceRow",
                                               "GetStoreIdentity",
                                               "GetHistorico",
                                               "GetXmlNF",
                                               "Logout",
                                               "ReenviarNF",
                                               "CancelarNF",
                                               "CartaCorrecaoNF",
                                               "InutilizarNumerosNF",
                                               "GetEventosNF",
                                               "ContingenciaNF"};

enum class Caller { NoUsers, NoSession, EveryRole, Consulta, Ended, Forged };
constexpr int kCallers = 6;

constexpr const char* kEveryRoleUser = "fuzz.todos";
constexpr const char* kConsultaUser = "fuzz.consulta";

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// One store and the service on it.
struct Store {
    fs::path pristine, live;
    std::unique_ptr<server::ConnectionPool> pool;
    std::unique_ptr<server::AccessControl> access;
    // Events go as far as the company's certificate, which no company here has: nothing is sent.
    std::unique_ptr<server::NoteSender> sender;
    std::unique_ptr<server::NoteEvents> events;
    std::unique_ptr<server::RdmInvoiceService> service;
    std::unique_ptr<server::Database> checker;
    int writes = 0;

    void reset() {
        checker.reset();
        service.reset();
        events.reset();
        sender.reset();
        access.reset();
        pool.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(live.string() + suffix);
        fs::copy_file(pristine, live);
        pool = std::make_unique<server::ConnectionPool>(live.string(), 2);
        // Logins fed at random are answered at once, at the cheapest hash, and never disable
        // the users whose sessions the inputs name.
        server::AccessPolicy policy;
        policy.failedAnswerFloor = {};
        policy.cost = server::PasswordCost::minimum();
        policy.failuresPerMinute = 0;
        policy.lockoutFailures = 0;
        access = std::make_unique<server::AccessControl>(*pool, policy);
        server::SendingSettings sending;
        sending.automatic = false;
        sender = std::make_unique<server::NoteSender>(*pool, sending);
        events = std::make_unique<server::NoteEvents>(*sender, false);
        server::NoteIssuing issuing;
        issuing.events = events.get();
        service = std::make_unique<server::RdmInvoiceService>(*pool, *access, issuing);
        checker = server::openDatabase(live.string());
        writes = 0;
    }
};

struct Scratch {
    fs::path dir;
    Store open, shared;  // without users; with users
    std::string everyRole, consulta, ended;  // tokens of the shared store's sessions

    Scratch() {
        char tmpl[] = "/tmp/fuzz_requests.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        open.pristine = dir / "demo.db";
        open.live = dir / "live.db";
        shared.pristine = dir / "demo-users.db";
        shared.live = dir / "live-users.db";
        {
            auto db = server::openDatabase(open.pristine.string());
            server::migrateSchema(*db);
            demo::loadDemoData(*db, platform::makeDate(2026, 12, 18));
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        fs::copy_file(open.pristine, shared.pristine);
        {
            // The users the sessions belong to have passwords nobody knows; maria's is the
            // login seeds' own.
            auto db = server::openDatabase(shared.pristine.string());
            const auto add = [&](const char* name, server::RoleSet roles, const std::string& password) {
                server::StoredUser u;
                u.name = name;
                u.roles = roles;
                u.passwordHash = server::hashPassword(password, server::PasswordCost::minimum());
                u.passwordSetAt = now();
                server::addUser(*db, u);
            };
            add(kEveryRoleUser, server::kEveryRole, server::newSessionToken());
            add(kConsultaUser, server::roles(server::Role::Consulta), server::newSessionToken());
            add("maria", server::roles(server::Role::Faturamento), "senha-de-teste");
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        open.reset();
        resetShared();
    }
    ~Scratch() {
        for (Store* s : {&open, &shared}) {
            s->checker.reset();
            s->service.reset();
            s->access.reset();
            s->pool.reset();
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string openSession(const char* user) {
        auto db = shared.pool->acquire();
        // An in-process call has no peer: its workstation is empty.
        return server::openSession(*db, user, "", now(), server::SessionLimits{});
    }
    void resetShared() {
        shared.reset();
        everyRole = openSession(kEveryRoleUser);
        consulta = openSession(kConsultaUser);
        ended = openSession(kEveryRoleUser);
        auto db = shared.pool->acquire();
        server::revokeSession(*db, ended);
    }
};

Scratch* scratch = nullptr;
std::string_view request;  // the input being run
Store* store = nullptr;  // the store the input runs on

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_requests: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A refusal names what was wrong in Portuguese (quoting what the client sent, which may be
// anything); a storage or internal failure is a fault of the server on input it should
// have refused, unless its words are only the request's own, quoted back.
void requireRefusal(const std::string& message) {
    if (!platform::isValidUtf8(message)) fail("recusa que não é UTF-8", message);
    if (!soak::hasPortugueseWords(message)) fail("recusa que não está em português", message);
    for (const char* failure : {"Falha no armazenamento do servidor", "Erro interno do servidor",
                                "armazenamento do servidor está indisponível"})
        if (message.find(failure) != std::string::npos && request.find(failure) == std::string_view::npos)
            fail("falha em vez de recusa", message);
}

void checkStore() {
    const server::StoreInvariants found = server::checkStoreInvariants(*store->checker);
    if (found.faults() != 0) fail("invariante do armazenamento", found.examples.empty() ? "" : found.examples.front());
    auto st = store->checker->prepare("PRAGMA integrity_check");
    if (!st->step() || st->columnText(0) != "ok") fail("integrity_check", std::string(st->columnText(0)));
}

void stored() {
    checkStore();
    if (++store->writes < kWritesPerStore) return;
    if (store == &scratch->shared) scratch->resetShared();
    else store->reset();
}

// A read's packet must decode; a write's answer carries none.
void checkResult(const cot06000::Result& r, bool write) {
    if (!r.ok()) return requireRefusal(r.message());
    if (write) {
        if (!r.payload().empty()) fail("gravação com pacote", "");
        return stored();
    }
    try {
        platform::Packet::decode(r.payload());
    } catch (const platform::Error& e) {
        fail("pacote inválido na resposta", e.what());
    }
}

std::int64_t historyRows() {
    auto st = store->checker->prepare("SELECT COUNT(*) FROM AUDITORIA");
    return st->step() ? st->columnInt64(0) : -1;
}

// How the call must be admitted: OK when it runs, else the refusal's code.
grpc::StatusCode admission(const char* method, Caller caller) {
    const server::MethodPermission* row = server::permissionOf(method);
    if (!row) fail("método sem permissão definida", method);
    if (caller == Caller::NoUsers || row->access == server::CallAccess::Open) return grpc::StatusCode::OK;
    if (caller == Caller::NoSession || caller == Caller::Ended || caller == Caller::Forged)
        return grpc::StatusCode::UNAUTHENTICATED;
    if (caller == Caller::Consulta && !server::mayCall(*row, server::roles(server::Role::Consulta)))
        return grpc::StatusCode::PERMISSION_DENIED;
    return grpc::StatusCode::OK;
}

template <class Request>
bool parse(Request& req, const std::uint8_t* data, std::size_t size) {
    return req.ParseFromArray(data, static_cast<int>(size));
}

grpc::StatusCode expected = grpc::StatusCode::OK;  // how the input's call must be admitted
const char* methodName = "";

// Whether the call ran: one that must be refused was refused, with its text, before it ran;
// one that must run was not refused for its session.
bool ran(const grpc::Status& st) {
    if (expected != grpc::StatusCode::OK) {
        if (st.error_code() != expected)
            fail("chamada admitida sem sessão ou papel", std::string(methodName) + ": " + st.error_message());
        requireRefusal(st.error_message());
        return false;
    }
    if (st.error_code() == grpc::StatusCode::UNAUTHENTICATED || st.error_code() == grpc::StatusCode::PERMISSION_DENIED)
        fail("chamada recusada com sessão e papel", std::string(methodName) + ": " + st.error_message());
    return true;
}

// Runs the method's request and checks its answer.
void run(std::uint8_t method, Caller caller, grpc::ServerContext& ctx, const std::uint8_t* data, std::size_t size) {
    server::RdmInvoiceService& s = *store->service;
    cot06000::Result result;
    switch (method) {
    case 0: {
        cot06000::GetInvoiceRequest req;
        cot06000::GetInvoiceReply reply;
        if (!parse(req, data, size)) return;
        if (!ran(s.GetInvoice(&ctx, &req, &reply))) return;
        return checkResult(reply.result(), false);
    }
    case 1: {
        cot06000::GetMaxRequest req;
        if (!parse(req, data, size)) return;
        if (!ran(s.GetMax(&ctx, &req, &result))) return;
        break;
    }
    case 2:
    case 3: {
        cot06000::InvoiceKey req;
        if (!parse(req, data, size)) return;
        if (!ran(method == 2 ? s.GetItens(&ctx, &req, &result) : s.GetDadosAdi(&ctx, &req, &result))) return;
        break;
    }
    case 4:
    case 5:
    case 6: {
        cot06000::DeltaRequest req;
        if (!parse(req, data, size)) return;
        if (method == 4 && !ran(s.SetInvoice(&ctx, &req, &result))) return;
        if (method == 5 && !ran(s.SetItens(&ctx, &req, &result))) return;
        if (method == 6 && !ran(s.SetDadosAdi(&ctx, &req, &result))) return;
        return checkResult(result, true);
    }
    case 7: {
        cot06000::GetMovIndiceRequest req;
        if (!parse(req, data, size)) return;
        if (!ran(s.GetMovIndice(&ctx, &req, &result))) return;
        break;
    }
    case 8: {
        cot06000::GeraNFRequest req;
        cot06000::GeraNFReply reply;
        if (!parse(req, data, size)) return;
        const grpc::Status st = s.GeraNF(&ctx, &req, &reply);
        if (!ran(st)) return;
        if (!st.ok()) {
            if (st.error_code() != grpc::StatusCode::FAILED_PRECONDITION)
                fail("GeraNF falhou em vez de recusar", st.error_message());
            return requireRefusal(st.error_message());
        }
        if (!rdm::isAllDigits(reply.nr_nota())) fail("número de nota inválido", reply.nr_nota());
        return stored();
    }
    case 9: {
        cot06000::Empty req, reply;
        if (!parse(req, data, size)) return;
        if (!ran(s.Ping(&ctx, &req, &reply))) return;
        return;
    }
    case 10:
    case 11: {
        cot06000::SessaoReply reply;
        if (method == 10) {
            cot06000::LoginRequest req;
            if (!parse(req, data, size)) return;
            if (!ran(s.Login(&ctx, &req, &reply))) return;
        } else {
            cot06000::TrocarSenhaRequest req;
            if (!parse(req, data, size)) return;
            if (!ran(s.TrocarSenha(&ctx, &req, &reply))) return;
        }
        // Without users no session opens; with them, an opened one names its user.
        const bool opened = reply.result().ok() || !reply.token().empty();
        if (opened && caller == Caller::NoUsers) fail("sessão aberta sem usuários", reply.usuario());
        if (!opened) return requireRefusal(reply.result().message());
        if (reply.token().empty() || reply.usuario().empty()) fail("sessão aberta sem token ou usuário", "");
        return;
    }
    case 12: {
        cot06000::Empty req;
        cot06000::SessaoReply reply;
        if (!parse(req, data, size)) return;
        if (!ran(s.GetSessao(&ctx, &req, &reply))) return;
        if (reply.login_exigido() != (caller != Caller::NoUsers)) fail("login exigido errado", "");
        const char* user = caller == Caller::EveryRole  ? kEveryRoleUser
                           : caller == Caller::Consulta ? kConsultaUser
                                                        : "";
        if (*user && reply.usuario() != user) fail("sessão de outro usuário", reply.usuario());
        return;
    }
    case 13:
    case 14:
    case 15:
    case 17:
    case 19:
    case 20:
    case 22:
    case 26: {
        // A note's state, its calls, a send asked for (this service has no sender: refused),
        // an invoice's header, its history, the note's XML, a rejected note made anew, its events.
        cot06000::InvoiceKey req;
        if (!parse(req, data, size)) return;
        if (method == 13 && !ran(s.GetEstadoNF(&ctx, &req, &result))) return;
        if (method == 14 && !ran(s.GetChamadasNF(&ctx, &req, &result))) return;
        if (method == 15 && !ran(s.TransmitirNF(&ctx, &req, &result))) return;
        if (method == 17 && !ran(s.GetInvoiceRow(&ctx, &req, &result))) return;
        if (method == 19 && !ran(s.GetHistorico(&ctx, &req, &result))) return;
        if (method == 22 && !ran(s.ReenviarNF(&ctx, &req, &result))) return;
        if (method == 26 && !ran(s.GetEventosNF(&ctx, &req, &result))) return;
        if (method == 20) {
            // The XML is a text, not a packet.
            if (!ran(s.GetXmlNF(&ctx, &req, &result))) return;
            if (!result.ok()) return requireRefusal(result.message());
            return;
        }
        break;
    }
    case 16: {
        // The certificate warning of a branch's company: a text, not a packet.
        cot06000::FilialKey req;
        if (!parse(req, data, size)) return;
        if (!ran(s.GetAvisoCertificado(&ctx, &req, &result))) return;
        if (!result.ok()) return requireRefusal(result.message());
        if (!platform::isValidUtf8(result.payload())) fail("aviso que não é UTF-8", "");
        return;
    }
    case 18: {
        // The store's identity: a text.
        cot06000::Empty req;
        if (!parse(req, data, size)) return;
        if (!ran(s.GetStoreIdentity(&ctx, &req, &result))) return;
        if (!result.ok()) requireRefusal(result.message());
        return;
    }
    case 23: {
        cot06000::CancelarNFRequest req;
        if (!parse(req, data, size)) return;
        if (!ran(s.CancelarNF(&ctx, &req, &result))) return;
        break;
    }
    case 24: {
        cot06000::CartaCorrecaoNFRequest req;
        if (!parse(req, data, size)) return;
        if (!ran(s.CartaCorrecaoNF(&ctx, &req, &result))) return;
        break;
    }
    case 25: {
        // A voiding is refused before it takes numbers (no certificate): the store holds.
        cot06000::InutilizarNumerosNFRequest req;
        if (!parse(req, data, size)) return;
        if (!ran(s.InutilizarNumerosNF(&ctx, &req, &result))) return;
        checkStore();
        break;
    }
    case 27: {
        // A switch is stored whole or refused; notes made afterwards read it.
        cot06000::ContingenciaNFRequest req;
        if (!parse(req, data, size)) return;
        if (!ran(s.ContingenciaNF(&ctx, &req, &result))) return;
        checkStore();
        break;
    }
    default: {
        cot06000::Empty req;
        if (!parse(req, data, size)) return;
        if (!ran(s.Logout(&ctx, &req, &result))) return;
        if (!result.ok()) return requireRefusal(result.message());
        // The session it ended is opened again, for the inputs that name it.
        if (caller == Caller::EveryRole) scratch->everyRole = scratch->openSession(kEveryRoleUser);
        if (caller == Caller::Consulta) scratch->consulta = scratch->openSession(kConsultaUser);
        return;
    }
    }
    checkResult(result, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals are the point here, not news: neither the server's call log nor protobuf's
    // complaint about every request text that is not UTF-8 (gRPC drops such a call).
    server::setLogLevel(server::LogLevel::Error);
    static google::protobuf::LogSilencer silence;
    scratch = new Scratch;
    std::atexit([] { delete scratch; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    request = std::string_view(reinterpret_cast<const char*>(data), size);
    const std::uint8_t method = static_cast<std::uint8_t>((data[0] & 0x1f) % kMethods.size());
    const auto caller = static_cast<Caller>((data[0] >> 5) % kCallers);
    ++data, --size;
    grpc::ServerContext ctx;
    grpc::testing::ServerContextTestSpouse spouse(&ctx);
    store = caller == Caller::NoUsers ? &scratch->open : &scratch->shared;
    std::optional<std::string> token;
    if (caller == Caller::EveryRole) token = scratch->everyRole;
    if (caller == Caller::Consulta) token = scratch->consulta;
    if (caller == Caller::Ended) token = scratch->ended;
    if (caller == Caller::Forged) {
        if (size == 0 || data[0] > size - 1) return 0;
        token = std::string(reinterpret_cast<const char*>(data) + 1, data[0]);
        size -= 1 + data[0];
        data += 1 + data[0];
    }
    if (token) spouse.AddClientMetadata(cot06000::kSessionMetadataKey, *token);

    methodName = kMethods[method];
    expected = admission(methodName, caller);
    // A refused call reads and writes nothing.
    const std::int64_t before = expected == grpc::StatusCode::OK ? 0 : historyRows();
    run(method, caller, ctx, data, size);
    if (expected != grpc::StatusCode::OK && historyRows() != before)
        fail("chamada recusada gravou no histórico", methodName);
    return 0;
}
