// The remote methods fed arbitrary requests: the first byte picks the method, the rest is
// parsed as its request message and handed to the service in process, on a scratch SQLite
// store with the demo data. Every answer must be a valid result or a clear refusal in
// Portuguese (never a storage or internal failure), and after every write that was stored
// the store must hold its invariants and pass SQLite's integrity check.
#include "db/demo/demo_data.h"
#include "platform/data/packet.h"
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/code_form.h"
#include "server/logger.h"
#include "server/rdm_service.h"
#include "server/storage/schema.h"
#include "server/store_invariants.h"
#include "tools/soak/portuguese_text.h"

#include <google/protobuf/stubs/logging.h>
#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes stored between two returns to the pristine demo store: the store drifts while the
// fuzzer explores, but never so far that no invoice is left to change.
constexpr int kWritesPerStore = 500;

struct Scratch {
    fs::path dir, pristine, live;
    std::unique_ptr<server::ConnectionPool> pool;
    std::unique_ptr<server::AccessControl> access;
    std::unique_ptr<server::RdmInvoiceService> service;
    std::unique_ptr<server::Database> checker;
    int writes = 0;

    Scratch() {
        char tmpl[] = "/tmp/fuzz_requests.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        pristine = dir / "demo.db";
        live = dir / "live.db";
        {
            auto db = server::openDatabase(pristine.string());
            server::migrateSchema(*db);
            demo::loadDemoData(*db, platform::makeDate(2026, 12, 18));
            db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        reset();
    }
    ~Scratch() {
        checker.reset();
        service.reset();
        access.reset();
        pool.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void reset() {
        checker.reset();
        service.reset();
        access.reset();
        pool.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(live.string() + suffix);
        fs::copy_file(pristine, live);
        pool = std::make_unique<server::ConnectionPool>(live.string(), 2);
        // Logins fed at random are answered at once, at the cheapest hash.
        server::AccessPolicy policy;
        policy.failedAnswerFloor = {};
        policy.cost = server::PasswordCost::minimum();
        access = std::make_unique<server::AccessControl>(*pool, policy);
        service = std::make_unique<server::RdmInvoiceService>(*pool, *access);
        checker = server::openDatabase(live.string());
        writes = 0;
    }
};

Scratch* scratch = nullptr;
std::string_view request;  // the input being run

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
    const server::StoreInvariants found = server::checkStoreInvariants(*scratch->checker);
    if (found.faults() != 0) fail("invariante do armazenamento", found.examples.empty() ? "" : found.examples.front());
    auto st = scratch->checker->prepare("PRAGMA integrity_check");
    if (!st->step() || st->columnText(0) != "ok") fail("integrity_check", std::string(st->columnText(0)));
}

// A read's packet must decode; a write's answer carries none.
void checkResult(const cot06000::Result& r, bool write) {
    if (!r.ok()) return requireRefusal(r.message());
    if (write) {
        if (!r.payload().empty()) fail("gravação com pacote", "");
        checkStore();
        if (++scratch->writes >= kWritesPerStore) scratch->reset();
        return;
    }
    try {
        platform::Packet::decode(r.payload());
    } catch (const platform::Error& e) {
        fail("pacote inválido na resposta", e.what());
    }
}

template <class Request>
bool parse(Request& req, const std::uint8_t* data, std::size_t size) {
    return req.ParseFromArray(data, static_cast<int>(size));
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
    const std::uint8_t method = data[0] % 18;
    ++data, --size;
    server::RdmInvoiceService& s = *scratch->service;
    grpc::ServerContext ctx;
    cot06000::Result result;
    switch (method) {
    case 0: {
        cot06000::GetInvoiceRequest req;
        cot06000::GetInvoiceReply reply;
        if (!parse(req, data, size)) return 0;
        s.GetInvoice(&ctx, &req, &reply);
        checkResult(reply.result(), false);
        return 0;
    }
    case 1: {
        cot06000::GetMaxRequest req;
        if (!parse(req, data, size)) return 0;
        s.GetMax(&ctx, &req, &result);
        break;
    }
    case 2:
    case 3: {
        cot06000::InvoiceKey req;
        if (!parse(req, data, size)) return 0;
        method == 2 ? s.GetItens(&ctx, &req, &result) : s.GetDadosAdi(&ctx, &req, &result);
        break;
    }
    case 4:
    case 5:
    case 6: {
        cot06000::DeltaRequest req;
        if (!parse(req, data, size)) return 0;
        if (method == 4) s.SetInvoice(&ctx, &req, &result);
        if (method == 5) s.SetItens(&ctx, &req, &result);
        if (method == 6) s.SetDadosAdi(&ctx, &req, &result);
        checkResult(result, true);
        return 0;
    }
    case 7: {
        cot06000::GetMovIndiceRequest req;
        if (!parse(req, data, size)) return 0;
        s.GetMovIndice(&ctx, &req, &result);
        break;
    }
    case 8: {
        cot06000::GeraNFRequest req;
        cot06000::GeraNFReply reply;
        if (!parse(req, data, size)) return 0;
        const grpc::Status st = s.GeraNF(&ctx, &req, &reply);
        if (!st.ok()) {
            if (st.error_code() != grpc::StatusCode::FAILED_PRECONDITION)
                fail("GeraNF falhou em vez de recusar", st.error_message());
            requireRefusal(st.error_message());
            return 0;
        }
        if (!rdm::isAllDigits(reply.nr_nota())) fail("número de nota inválido", reply.nr_nota());
        checkStore();
        if (++scratch->writes >= kWritesPerStore) scratch->reset();
        return 0;
    }
    case 10:
    case 11: {
        // The store has no users: no login and no password change may succeed.
        cot06000::SessaoReply reply;
        if (method == 10) {
            cot06000::LoginRequest req;
            if (!parse(req, data, size)) return 0;
            s.Login(&ctx, &req, &reply);
        } else {
            cot06000::TrocarSenhaRequest req;
            if (!parse(req, data, size)) return 0;
            s.TrocarSenha(&ctx, &req, &reply);
        }
        if (reply.result().ok() || !reply.token().empty()) fail("sessão aberta sem usuários", reply.usuario());
        requireRefusal(reply.result().message());
        return 0;
    }
    case 12: {
        cot06000::Empty req;
        cot06000::SessaoReply reply;
        if (!parse(req, data, size)) return 0;
        s.GetSessao(&ctx, &req, &reply);
        if (reply.login_exigido()) fail("login exigido sem usuários", "");
        return 0;
    }
    case 13:
    case 14:
    case 15:
    case 17: {
        // The note's state, its calls, a send asked for (this service has no sender: refused),
        // a rejected note made anew.
        cot06000::InvoiceKey req;
        if (!parse(req, data, size)) return 0;
        if (method == 13) s.GetEstadoNF(&ctx, &req, &result);
        if (method == 14) s.GetChamadasNF(&ctx, &req, &result);
        if (method == 15) s.TransmitirNF(&ctx, &req, &result);
        if (method == 17) s.ReenviarNF(&ctx, &req, &result);
        break;
    }
    case 16: {
        // The certificate warning of a branch's company: a text, not a packet.
        cot06000::FilialKey req;
        if (!parse(req, data, size)) return 0;
        s.GetAvisoCertificado(&ctx, &req, &result);
        if (!result.ok()) requireRefusal(result.message());
        else if (!platform::isValidUtf8(result.payload())) fail("aviso que não é UTF-8", "");
        return 0;
    }
    default: {
        cot06000::Empty req, reply;
        if (!parse(req, data, size)) return 0;
        s.Ping(&ctx, &req, &reply);
        return 0;
    }
    }
    checkResult(result, false);
    return 0;
}
