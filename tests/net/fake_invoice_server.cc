/*
 * Answers the invoice contract over loopback gRPC with replies a test has set beforehand, and
 * keeps a log of what arrived. A typical call is logged first, then delayed, then answered, so a
 * call that runs into its deadline is still counted. Answers come from a per-method script where
 * one is set and from the shared public fields otherwise. One mutex guards the log, the scripts,
 * the session tokens and the last delta, because gRPC serves calls on its own threads while the
 * test reads them.
 */
#include "tests/net/fake_invoice_server.h"

#include <chrono>
#include <thread>

namespace nettest {

// Returns a copy, so the caller can look through it while further calls are being logged.
std::vector<FakeInvoiceService::Call> FakeInvoiceService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeInvoiceService::count(const std::string& method) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& c : calls_) n += c.method == method;
    return n;
}

// Empties the call log alone: scripts, session tokens and the last delta stay in force.
void FakeInvoiceService::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void FakeInvoiceService::record(const char* method, const google::protobuf::Message& request) {
    std::lock_guard lock(mutex_);
    calls_.push_back({method, request.ShortDebugString()});
}

// Replaces the method's whole script, so parts left unset here fall back to the shared fields even
// if an earlier script had set them.
void FakeInvoiceService::script(const std::string& method, Script s) {
    std::lock_guard lock(mutex_);
    scripts_[method] = std::move(s);
}

// A method without a script gets an empty one, whose unset parts select the shared fields. It
// takes the mutex itself, so callers must not hold it.
FakeInvoiceService::Script FakeInvoiceService::scriptOf(const char* method) const {
    std::lock_guard lock(mutex_);
    const auto it = scripts_.find(method);
    return it == scripts_.end() ? Script{} : it->second;
}

std::optional<std::string> FakeInvoiceService::sessionOf(const std::string& method) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(method);
    return it == sessions_.end() ? std::nullopt : it->second;
}

// Notes the session token before the delay, which makes it readable even when the call is
// cancelled. A call without the token stores nullopt over the one from an earlier call.
void FakeInvoiceService::wait(const char* method, grpc::ServerContext* ctx) const {
    {
        const auto& metadata = ctx->client_metadata();
        auto value = [&](const char* key) -> std::optional<std::string> {
            const auto found = metadata.find(key);
            if (found == metadata.end()) return std::nullopt;
            return std::string(found->second.data(), found->second.size());
        };
        // The lock must end with this block: scriptOf below locks the same mutex, which is not
        // recursive, and the delay would otherwise hold up other calls.
        std::lock_guard lock(mutex_);
        sessions_[method] = value("invoice-session");
    }
    const int ms = scriptOf(method).delayMs.value_or(delayMs.load());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeping in 5 ms steps lets a cancelled call end soon after the cancellation instead of
    // sitting out a long delay.
    while (std::chrono::steady_clock::now() < until && !ctx->IsCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A scripted refusal forces ok to false and supplies the message. A script with just a payload
// still takes ok and message from the shared fields, so it answers a refusal while the shared ok
// is false.
void FakeInvoiceService::answer(const char* method, cot06000::Result* reply) {
    const Script s = scriptOf(method);
    reply->set_ok(s.refusal ? false : ok);
    reply->set_message(s.refusal.value_or(message));
    reply->set_payload(s.payload.value_or(payload));
}

grpc::Status FakeInvoiceService::GetInvoice(grpc::ServerContext* ctx, const cot06000::GetInvoiceRequest* req,
                                            cot06000::GetInvoiceReply* reply) {
    record("GetInvoice", *req);
    wait("GetInvoice", ctx);
    answer("GetInvoice", reply->mutable_result());
    // Hands back changed arguments, as a server that normalises the filter would.
    cot06000::GetInvoiceRequest& args = *reply->mutable_args();
    // The full copy comes first, so arguments not touched below go back as they were sent.
    args = *req;
    if (args.id_ger_nf().empty()) args.set_id_ger_nf("N");
    if (args.lista_clie().empty()) args.set_id_t_cliente("T");
    // One day is added to the end date: 2026-12-18 goes back as 2026-12-19, which shows whether
    // the caller uses the returned arguments.
    args.mutable_dt_venc_fim()->set_days(req->dt_venc_fim().days() + 1);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetMax(grpc::ServerContext* ctx, const cot06000::GetMaxRequest* req,
                                        cot06000::Result* reply) {
    record("GetMax", *req);
    wait("GetMax", ctx);
    answer("GetMax", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetItens(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                          cot06000::Result* reply) {
    record("GetItens", *req);
    wait("GetItens", ctx);
    answer("GetItens", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetXmlNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                          cot06000::Result* reply) {
    record("GetXmlNF", *req);
    wait("GetXmlNF", ctx);
    answer("GetXmlNF", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetEstadoNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                             cot06000::Result* reply) {
    record("GetEstadoNF", *req);
    wait("GetEstadoNF", ctx);
    answer("GetEstadoNF", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::ContingenciaNF(grpc::ServerContext* ctx, const cot06000::ContingenciaNFRequest* req,
                                                cot06000::Result* reply) {
    record("ContingenciaNF", *req);
    wait("ContingenciaNF", ctx);
    answer("ContingenciaNF", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetAvisoCertificado(grpc::ServerContext* ctx, const cot06000::FilialKey* req,
                                                     cot06000::Result* reply) {
    record("GetAvisoCertificado", *req);
    wait("GetAvisoCertificado", ctx);
    answer("GetAvisoCertificado", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetDadosAdi(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                             cot06000::Result* reply) {
    record("GetDadosAdi", *req);
    wait("GetDadosAdi", ctx);
    answer("GetDadosAdi", reply);
    return grpc::Status::OK;
}

std::string FakeInvoiceService::lastDelta() const {
    std::lock_guard lock(mutex_);
    return lastDelta_;
}

grpc::Status FakeInvoiceService::takeDelta(const char* method, grpc::ServerContext* ctx,
                                           const cot06000::DeltaRequest* req, cot06000::Result* reply) {
    // An empty message is logged in place of the delta, so the call's request text is empty; the
    // bytes are read through lastDelta, which is updated after the delay and also when the answer
    // is a refusal.
    record(method, cot06000::Empty());
    wait(method, ctx);
    {
        std::lock_guard lock(mutex_);
        lastDelta_ = req->delta();
    }
    answer(method, reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::SetInvoice(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                            cot06000::Result* reply) {
    return takeDelta("SetInvoice", ctx, req, reply);
}

grpc::Status FakeInvoiceService::SetItens(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                          cot06000::Result* reply) {
    return takeDelta("SetItens", ctx, req, reply);
}

grpc::Status FakeInvoiceService::SetDadosAdi(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                             cot06000::Result* reply) {
    return takeDelta("SetDadosAdi", ctx, req, reply);
}

grpc::Status FakeInvoiceService::GetMovIndice(grpc::ServerContext* ctx, const cot06000::GetMovIndiceRequest* req,
                                              cot06000::Result* reply) {
    record("GetMovIndice", *req);
    wait("GetMovIndice", ctx);
    answer("GetMovIndice", reply);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GeraNF(grpc::ServerContext* ctx, const cot06000::GeraNFRequest* req,
                                        cot06000::GeraNFReply* reply) {
    cot06000::GeraNFRequest shown = *req;  // packets recorded by size only
    shown.set_header_data(std::to_string(req->header_data().size()));
    shown.set_item_data(std::to_string(req->item_data().size()));
    shown.set_message_data(std::to_string(req->message_data().size()));
    record("GeraNF", shown);
    wait("GeraNF", ctx);
    // The shared refusal wins over a scripted one. Both travel as a gRPC status with geraNfCode,
    // not as ok=false in a reply.
    if (!geraNfRefusal.empty()) return grpc::Status(geraNfCode, geraNfRefusal);
    const Script s = scriptOf("GeraNF");
    if (s.refusal) return grpc::Status(geraNfCode, *s.refusal);
    reply->set_nr_nota(s.payload.value_or("0000000042"));
    // Doubling makes the returned value differ from the one sent: 5.25 comes back as 10.5.
    reply->set_vr_indice(req->vr_indice() * 2);
    return grpc::Status::OK;
}

grpc::Status FakeInvoiceService::GetHistorico(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                              cot06000::Result* reply) {
    record("GetHistorico", *req);
    wait("GetHistorico", ctx);
    answer("GetHistorico", reply);
    return grpc::Status::OK;
}

// No delay, script or session token applies here, so sessionOf("Ping") stays nullopt.
grpc::Status FakeInvoiceService::Ping(grpc::ServerContext*, const cot06000::Empty* req, cot06000::Empty*) {
    record("Ping", *req);
    return grpc::Status::OK;
}

FakeServer::FakeServer(int maxMessageMb) {
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free port, which is written to port_ when the server starts.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    // The product is computed in int: 256 gives 268435456 bytes, and 2047 is the largest argument
    // that doesn't overflow.
    builder.SetMaxReceiveMessageSize(maxMessageMb * 1024 * 1024);
    builder.SetMaxSendMessageSize(maxMessageMb * 1024 * 1024);
    builder.RegisterService(&service);
    server_ = builder.BuildAndStart();
}

// A deadline of now cancels calls still running, which also ends their delay loop; without a
// deadline Shutdown would wait for them.
FakeServer::~FakeServer() { server_->Shutdown(std::chrono::system_clock::now()); }

PingOnlyServer::PingOnlyServer() {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
}

PingOnlyServer::~PingOnlyServer() { server_->Shutdown(std::chrono::system_clock::now()); }

}  // namespace nettest
