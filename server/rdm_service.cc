#include "server/rdm_service.h"

#include "platform/data/errors.h"
#include "platform/data/utf8.h"
#include "proto/caller_metadata.h"
#include "server/call_runner.h"
#include "server/invoice_methods.h"
#include "server/logger.h"
#include "server/service_error.h"

#include <chrono>
#include <functional>

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// The caller is gone: cancelled, or its deadline passed. The deadline is read too because
// the cancellation a passed deadline causes may reach IsCancelled() only later, and the
// client has already reported the failure by then.
bool gaveUp(grpc::ServerContext* ctx) {
    return ctx->IsCancelled() || std::chrono::system_clock::now() >= ctx->deadline();
}

void logCall(std::string_view method, Clock::time_point start, const CallStats& stats, const CallOutcome& o,
             bool cancelled) {
    const LogLevel level = o.ok || o.refused ? LogLevel::Info : LogLevel::Warning;
    if (level > logLevel()) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char head[160];
    std::snprintf(head, sizeof head, "%.*s %.2f ms in=%zu out=%zu ", static_cast<int>(method.size()), method.data(),
                  ms, stats.rowsIn, stats.rowsOut);
    std::string line = head;
    line += o.ok ? "ok" : o.logNote;
    if (cancelled) line += " (cancelada pelo cliente)";
    logLine(level, line);
}

grpc::Status answer(std::string_view method, CallKind kind, grpc::ServerContext* ctx, ConnectionPool& pool, cot06000::Result* result,
                    const std::function<void(Database&, CallStats&, const CancelCheck&)>& work) {
    const auto start = Clock::now();
    CallStats stats;
    const CancelCheck cancelled = [ctx] { return gaveUp(ctx); };
    const CallOutcome o = runCall(
        pool, kind, [&](Database& db) { work(db, stats, cancelled); }, [ctx] { return gaveUp(ctx); },
        [&] { stats = {}; });
    result->set_ok(o.ok);
    if (!o.ok) {
        // A refusal may quote what the client sent; the answer must still decode.
        result->set_message(platform::escapeInvalidUtf8(o.message));
        result->clear_payload();
    }
    logCall(method, start, stats, o, ctx->IsCancelled());
    return grpc::Status::OK;
}

std::optional<std::string_view> metadataValue(const grpc::ServerContext& ctx, const char* key) {
    const auto& metadata = ctx.client_metadata();
    const auto found = metadata.find(key);
    if (found == metadata.end()) return std::nullopt;
    return std::string_view(found->second.data(), found->second.size());
}

// The certificate's subject of a client that presented one over TLS; empty otherwise.
std::string certificateSubject(const grpc::ServerContext& ctx) {
    const auto auth = ctx.auth_context();
    if (!auth || !auth->IsPeerAuthenticated()) return {};
    for (const auto& value : auth->FindPropertyValues("x509_subject")) return std::string(value.data(), value.size());
    return {};
}

// Who calls, from the claims the client sends (refused with ServiceError when malformed).
Caller callerOf(const grpc::ServerContext& ctx) {
    return callerFromClaims(metadataValue(ctx, cot06000::kUserMetadataKey),
                            metadataValue(ctx, cot06000::kHostMetadataKey), certificateSubject(ctx));
}

std::optional<platform::Date> dateOf(bool present, const cot06000::Date& d) {
    if (!present) return std::nullopt;
    return platform::Date{d.days()};
}

}  // namespace

grpc::Status RdmInvoiceService::GetInvoice(grpc::ServerContext* ctx, const cot06000::GetInvoiceRequest* req,
                                           cot06000::GetInvoiceReply* reply) {
    *reply->mutable_args() = *req;  // passed by reference: the client keeps what comes back
    return answer("GetInvoice", CallKind::Read, ctx, pool_, reply->mutable_result(),
                  [&](Database& db, CallStats& stats, const CancelCheck& cancelled) {
                      InvoiceFilter f{req->id_ger_nf(),
                                      req->lista_clie(),
                                      req->id_t_cliente(),
                                      req->lista_fil(),
                                      req->id_t_filial(),
                                      dateOf(req->has_dt_venc_ini(), req->dt_venc_ini()),
                                      dateOf(req->has_dt_venc_fim(), req->dt_venc_fim())};
                      reply->mutable_result()->set_payload(getInvoice(db, &pool_, f, stats, cancelled));
                  });
}

grpc::Status RdmInvoiceService::GetMax(grpc::ServerContext* ctx, const cot06000::GetMaxRequest* req,
                                       cot06000::Result* result) {
    return answer("GetMax", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(getMax(db, req->cd_filial(), stats));
    });
}

grpc::Status RdmInvoiceService::GetItens(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                         cot06000::Result* result) {
    return answer("GetItens", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(getItens(db, req->cd_filial(), req->nr_invoice(), stats));
    });
}

grpc::Status RdmInvoiceService::GetDadosAdi(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                            cot06000::Result* result) {
    return answer("GetDadosAdi", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(getDadosAdi(db, req->cd_filial(), req->nr_invoice(), stats));
    });
}

grpc::Status RdmInvoiceService::GetInvoiceRow(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                              cot06000::Result* result) {
    return answer("GetInvoiceRow", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(getInvoiceRow(db, req->cd_filial(), req->nr_invoice(), stats));
    });
}

grpc::Status RdmInvoiceService::GetStoreIdentity(grpc::ServerContext* ctx, const cot06000::Empty*,
                                                 cot06000::Result* result) {
    return answer("GetStoreIdentity", CallKind::Read, ctx, pool_, result,
                  [&](Database& db, CallStats&, const CancelCheck&) { result->set_payload(storeIdentity(db)); });
}

grpc::Status RdmInvoiceService::SetInvoice(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                           cot06000::Result* result) {
    return answer("SetInvoice", CallKind::Write, ctx, pool_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck& c) {
                      setInvoice(db, req->delta(), stats, c, callerOf(*ctx));
                  });
}

grpc::Status RdmInvoiceService::SetItens(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                         cot06000::Result* result) {
    return answer("SetItens", CallKind::Write, ctx, pool_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck& c) {
                      setItens(db, req->delta(), stats, c, callerOf(*ctx));
                  });
}

grpc::Status RdmInvoiceService::SetDadosAdi(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                            cot06000::Result* result) {
    return answer("SetDadosAdi", CallKind::Write, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck& c) {
        setDadosAdi(db, req->delta(), stats, c, callerOf(*ctx));
    });
}

grpc::Status RdmInvoiceService::GetMovIndice(grpc::ServerContext* ctx, const cot06000::GetMovIndiceRequest* req,
                                             cot06000::Result* result) {
    return answer("GetMovIndice", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(
            getMovIndice(db, req->cd_indice(), req->cd_tp_indice(), req->id_per_valor(), req->dt_venc(), stats));
    });
}

grpc::Status RdmInvoiceService::GeraNF(grpc::ServerContext* ctx, const cot06000::GeraNFRequest* req,
                                       cot06000::GeraNFReply* reply) {
    const auto start = Clock::now();
    CallStats stats;
    NoteRequest r{req->header_data(), req->item_data(), req->message_data(), req->fili_proc(),
                  platform::Date{req->data_proc().days()}, req->vr_indice(), issuing_};
    const CallOutcome o = runCall(
        pool_, CallKind::Write,
        [&](Database& db) {
            const NoteResult n = geraNF(db, r, stats, [ctx] { return gaveUp(ctx); }, callerOf(*ctx));
            reply->set_nr_nota(n.nrNota);
            reply->set_vr_indice(n.vrIndice);
        },
        [ctx] { return gaveUp(ctx); }, [&] { stats = {}; });
    logCall("GeraNF", start, stats, o, ctx->IsCancelled());
    if (!o.ok)
        return grpc::Status(o.refused ? grpc::StatusCode::FAILED_PRECONDITION : grpc::StatusCode::INTERNAL,
                            platform::escapeInvalidUtf8(o.message));
    return grpc::Status::OK;
}

grpc::Status RdmInvoiceService::GetHistorico(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                             cot06000::Result* result) {
    return answer("GetHistorico", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(getHistorico(db, req->cd_filial(), req->nr_invoice(), stats));
    });
}

grpc::Status RdmInvoiceService::GetXmlNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                         cot06000::Result* result) {
    return answer("GetXmlNF", CallKind::Read, ctx, pool_, result, [&](Database& db, CallStats& stats, const CancelCheck&) {
        result->set_payload(getXmlNF(db, req->cd_filial(), req->nr_invoice(), stats));
    });
}

grpc::Status RdmInvoiceService::Ping(grpc::ServerContext*, const cot06000::Empty*, cot06000::Empty*) {
    // Health checks come often: their line only at debug level.
    if (logLevel() >= LogLevel::Debug) logLine(LogLevel::Debug, "Ping ok");
    return grpc::Status::OK;
}

}  // namespace server
