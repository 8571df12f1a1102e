/*
 * Answers the gRPC calls of the invoice service. Handlers that reply with a Result go through
 * answer: admit checks the workstation and the session, runCall runs the work with a database from
 * the pool, and the outcome is put in the Result and logged. GeraNF takes the same steps by itself
 * because its failures travel as gRPC statuses. Login and TrocarSenha use sessionAnswer, which
 * leaves storage to AccessControl, while GetSessao and Ping need nothing beyond admission. The
 * handlers share pool_, access_ and issuing_, whose hooks for sending and reporting notes may be
 * empty.
 */
#include "server/rdm_service.h"

#include "platform/data/errors.h"
#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/session_metadata.h"
#include "server/call_runner.h"
#include "server/contingency_switch.h"
#include "server/invoice_methods.h"
#include "server/access/method_permissions.h"
#include "server/access/session_store.h"
#include "server/logger.h"
#include "server/note_events.h"
#include "proto/code_form.h"
#include "server/service_error.h"

#include <unistd.h>

#include <chrono>
#include <functional>

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// The caller is gone: cancelled, or its deadline passed. The deadline is read too because
// the cancellation a passed deadline causes may reach IsCancelled() only later, and the
// client has already reported the failure by then.
bool gaveUp(grpc::ServerContext* ctx) {
    // A client that set no deadline has one in the far future, so the second test stays false for
    // it.
    return ctx->IsCancelled() || std::chrono::system_clock::now() >= ctx->deadline();
}

// The view points into the context's metadata, so it must not be kept beyond the call. A missing
// key gives nullopt, which differs from a key sent with an empty value. gRPC metadata keys are
// lower case, so key has to be too.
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

// Where the call comes from, without the client's port: "ipv4:10.0.0.5", "unix:".
std::string peerAddress(const grpc::ServerContext& ctx) {
    std::string peer = ctx.peer();
    if (peer.starts_with("ipv4:") || peer.starts_with("ipv6:")) {
        const auto colon = peer.rfind(':');
        // Position 4 is the colon of the scheme itself; cutting there would leave just "ipv4" for
        // a peer without a port.
        if (colon > 4) peer.resize(colon);
    }
    return peer;
}

// One workstation for the login throttle: its certificate, else its address.
std::string workstationOf(const grpc::ServerContext& ctx) {
    // The certificate comes first so that machines sharing one address, as behind a router, are
    // still told apart.
    std::string subject = certificateSubject(ctx);
    return subject.empty() ? peerAddress(ctx) : subject;
}

std::string thisHostName() {
    char name[256] = {};
    // The length is one less than the zeroed buffer, so the name ends in a zero even if the system
    // cuts a long one without terminating it. A failure gives an empty host name.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// A call let in, with who made it as the history records it; or its refusal.
struct Admission {
    // When this is set the call must end with it. admit then leaves the other members at their
    // defaults, so read them after finding this one empty.
    std::optional<grpc::Status> refusal;
    Caller caller;
    RoleSet roles = kNoRoles;
    bool loginsRequired = false;
};

// The PEM of the client certificate the workstation presented; empty without one.
std::string peerCertificate(const grpc::ServerContext& ctx) {
    // The PEM goes to AccessControl for the decision on the workstation, whereas
    // certificateSubject serves the log, the history and the throttle.
    const auto auth = ctx.auth_context();
    if (!auth || !auth->IsPeerAuthenticated()) return {};
    for (const auto& value : auth->FindPropertyValues("x509_pem_cert")) return std::string(value.data(), value.size());
    return {};
}

// Decides in two stages, the first refusal ending it: the workstation's certificate, then the
// session and its right to the method. Refusals are logged here because the callers return them at
// once, without reaching logCall. UNAUTHENTICATED stands for a refused workstation or no valid
// session, PERMISSION_DENIED for a session without the right, and INTERNAL for a check that failed
// with an exception.
Admission admit(AccessControl& access, const grpc::ServerContext& ctx, std::string_view method) {
    Admission a;
    // An empty text means accepted. A client without a certificate passes an empty PEM, and
    // AccessControl decides whether that will do.
    if (std::string refused = access.workstationRefusal(peerCertificate(ctx)); !refused.empty()) {
        logLine(LogLevel::Warning, std::string(method) + " de " + peerAddress(ctx) + " (" + certificateSubject(ctx) +
                                       ") recusado: " + refused);
        a.refusal = grpc::Status(grpc::StatusCode::UNAUTHENTICATED, refused);
        return a;
    }
    CallPermit p;
    // A failure of the check says nothing about the session itself, so it becomes INTERNAL;
    // UNAUTHENTICATED would tell a user with a valid session to log in again.
    try {
        p = access.permit(method, metadataValue(ctx, cot06000::kSessionMetadataKey), workstationOf(ctx));
    } catch (const std::exception& e) {
        logLine(LogLevel::Warning, std::string(method) + " de " + peerAddress(ctx) +
                                       ": sessão não verificada, erro de armazenamento: " + e.what());
        a.refusal = grpc::Status(grpc::StatusCode::INTERNAL,
                                 "Falha no armazenamento do servidor ao verificar a sessão; nada foi feito.");
        return a;
    }
    if (p.verdict != CallVerdict::Allowed) {
        // The log names the user just for a missing permission; without a valid session there is
        // nobody to name.
        const bool noSession = p.verdict == CallVerdict::Unauthenticated;
        logLine(LogLevel::Info,
                std::string(method) + " de " + peerAddress(ctx) +
                    (noSession ? " recusado: sem sessão válida" : " recusado: sem permissão (" + p.user + ")"));
        a.refusal =
            grpc::Status(noSession ? grpc::StatusCode::UNAUTHENTICATED : grpc::StatusCode::PERMISSION_DENIED, p.message);
        return a;
    }
    // Who the history names: the session's user (the server's own without logins), where the
    // call came from, the workstation's certificate. Nothing the client claims.
    a.caller.user = p.user;
    // With logins, the user works at the calling machine. Without them the recorded user is the
    // server's own, so the host is the server's too.
    a.caller.host = p.loginsRequired ? peerAddress(ctx) : thisHostName();
    a.caller.subject = certificateSubject(ctx);
    a.roles = p.roles;
    a.loginsRequired = p.loginsRequired;
    return a;
}

void logCall(std::string_view method, const grpc::ServerContext& ctx, const Caller& caller, Clock::time_point start,
             const CallStats& stats, const CallOutcome& o) {
    // A refusal is an ordinary answer and is logged at Info; a failure that is not a refusal is a
    // Warning. More verbose levels compare greater, so the next line leaves before the text is
    // built when the line would not be shown.
    const LogLevel level = o.ok || o.refused ? LogLevel::Info : LogLevel::Warning;
    if (level > logLevel()) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char head[160];
    // A string_view promises no terminator, hence the length passed for %.*s. A head of more than
    // 159 characters is cut, not overrun.
    std::snprintf(head, sizeof head, "%.*s %.2f ms in=%zu out=%zu ", static_cast<int>(method.size()), method.data(), ms,
                  stats.rowsIn, stats.rowsOut);
    std::string line = head;
    line += o.ok ? "ok" : o.logNote;
    // This can follow "ok" as well: the work may finish before anyone notices that the client
    // left.
    if (ctx.IsCancelled()) line += " (cancelada pelo cliente)";
    line += " de " + peerAddress(ctx);
    if (!caller.user.empty()) line += " (" + caller.user + ")";
    logLine(level, line);
}

using Work = std::function<void(Database&, CallStats&, const CancelCheck&, const Caller&)>;

// Common path of the handlers that reply with a Result. Failures reach the client in two ways: a
// refused admission is a gRPC status and the work does not start, while a failure of the work
// comes back with status OK, ok false and a message, so a client has to look at both. The work may
// be run again when the store is busy, so it must be written to bear repeating, as ReenviarNF
// shows.
grpc::Status answer(std::string_view method, CallKind kind, grpc::ServerContext* ctx, ConnectionPool& pool,
                    AccessControl& access, cot06000::Result* result, const Work& work) {
    // Taken before admission, so the logged time includes the check of the session.
    const auto start = Clock::now();
    const Admission admitted = admit(access, *ctx, method);
    if (admitted.refusal) return *admitted.refusal;
    // At debug level the start of each call too: its whole request has arrived and its work
    // begins (what a stop lets finish).
    if (logLevel() >= LogLevel::Debug)
        logLine(LogLevel::Debug, std::string(method) + " começou, de " + peerAddress(*ctx));
    CallStats stats;
    // Passed into the work so that a long read or write can stop midway; runCall gets the same
    // test as an argument of its own.
    const CancelCheck cancelled = [ctx] { return gaveUp(ctx); };
    // The last argument empties the stats for a fresh run. Without it, counts added row by row, as
    // in getChamadasNF, would include the rows of an abandoned attempt.
    const CallOutcome o = runCall(
        pool, kind, [&](Database& db) { work(db, stats, cancelled, admitted.caller); }, [ctx] { return gaveUp(ctx); },
        [&] { stats = {}; });
    result->set_ok(o.ok);
    if (!o.ok) {
        // A refusal may quote what the client sent; the answer must still decode.
        result->set_message(platform::escapeInvalidUtf8(o.message));
        // The work may have set a payload before the call failed, and a refusal must not carry
        // one.
        result->clear_payload();
    }
    logCall(method, *ctx, admitted.caller, start, stats, o);
    return grpc::Status::OK;
}

// An unset protobuf date reads as days 0, which is also a possible date. Presence is therefore
// passed in apart, and an absent date becomes nullopt instead of day 0.
std::optional<platform::Date> dateOf(bool present, const cot06000::Date& d) {
    if (!present) return std::nullopt;
    return platform::Date{d.days()};
}

}  // namespace

// Runs GetInvoiceList and then copies the list's encoded bytes into the payload, so both entries
// share one path for admission, reading and logging.
grpc::Status RdmInvoiceService::GetInvoice(grpc::ServerContext* ctx, const cot06000::GetInvoiceRequest* req,
                                           cot06000::GetInvoiceReply* reply) {
    InvoiceListReply answered;
    grpc::Status status = GetInvoiceList(ctx, req, &answered);
    *reply = std::move(answered.message);
    // After a refusal or a failure there is no list, and no payload is set.
    if (answered.list) reply->mutable_result()->set_payload(answered.list->encoding->bytes());
    return status;
}

// Hands the list back beside the protobuf message instead of inside its payload, for a caller in
// this process that can use it directly. It runs under the name "GetInvoice", so permission and
// log lines are the same for both entries.
grpc::Status RdmInvoiceService::GetInvoiceList(grpc::ServerContext* ctx, const cot06000::GetInvoiceRequest* req,
                                               InvoiceListReply* reply) {
    *reply->message.mutable_args() = *req;  // passed by reference: the client keeps what comes back
    grpc::Status status = answer("GetInvoice", CallKind::Read, ctx, pool_, access_, reply->message.mutable_result(),
                                 [&](Database& db, CallStats& stats, const CancelCheck& cancelled, const Caller&) {
                                     // Filled by position: the order has to follow InvoiceFilter's
                                     // members, with the start of the due-date range before its
                                     // end.
                                     InvoiceFilter f{req->id_ger_nf(),
                                                     req->lista_clie(),
                                                     req->id_t_cliente(),
                                                     req->lista_fil(),
                                                     req->id_t_filial(),
                                                     dateOf(req->has_dt_venc_ini(), req->dt_venc_ini()),
                                                     dateOf(req->has_dt_venc_fim(), req->dt_venc_fim())};
                                     reply->list = readInvoiceList(db, &pool_, f, stats, cancelled);
                                 });
    if (!reply->message.result().ok()) reply->list.reset();  // a refusal carries no list
    return status;
}

// Pattern of the plain reads: the work sets the payload from one server function, and the
// arguments it has no use for stay unnamed.
grpc::Status RdmInvoiceService::GetMax(grpc::ServerContext* ctx, const cot06000::GetMaxRequest* req,
                                       cot06000::Result* result) {
    return answer("GetMax", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getMax(db, req->cd_filial(), stats));
                  });
}

grpc::Status RdmInvoiceService::GetItens(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                         cot06000::Result* result) {
    return answer("GetItens", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getItens(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

grpc::Status RdmInvoiceService::GetDadosAdi(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                            cot06000::Result* result) {
    return answer("GetDadosAdi", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getDadosAdi(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

grpc::Status RdmInvoiceService::GetInvoiceRow(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                              cot06000::Result* result) {
    return answer("GetInvoiceRow", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getInvoiceRow(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

// The stats are not passed on, so this call is logged with out=0 even when it returns data.
grpc::Status RdmInvoiceService::GetStoreIdentity(grpc::ServerContext* ctx, const cot06000::Empty*,
                                                 cot06000::Result* result) {
    return answer("GetStoreIdentity", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats&, const CancelCheck&, const Caller&) {
                      result->set_payload(storeIdentity(db));
                  });
}

// Pattern of the three delta writes: no payload is set, so success shows in ok alone. The cancel
// check and the caller go down with the delta, so the function can stop for a client that left and
// has the identity that admit established.
grpc::Status RdmInvoiceService::SetInvoice(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                           cot06000::Result* result) {
    return answer("SetInvoice", CallKind::Write, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck& c, const Caller& caller) {
                      setInvoice(db, req->delta(), stats, c, caller);
                  });
}

grpc::Status RdmInvoiceService::SetItens(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                         cot06000::Result* result) {
    return answer("SetItens", CallKind::Write, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck& c, const Caller& caller) {
                      setItens(db, req->delta(), stats, c, caller);
                  });
}

grpc::Status RdmInvoiceService::SetDadosAdi(grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                                            cot06000::Result* result) {
    return answer("SetDadosAdi", CallKind::Write, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck& c, const Caller& caller) {
                      setDadosAdi(db, req->delta(), stats, c, caller);
                  });
}

grpc::Status RdmInvoiceService::GetMovIndice(grpc::ServerContext* ctx, const cot06000::GetMovIndiceRequest* req,
                                             cot06000::Result* result) {
    return answer("GetMovIndice", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getMovIndice(db, req->cd_indice(), req->cd_tp_indice(), req->id_per_valor(),
                                                       req->dt_venc(), stats));
                  });
}

// Admits, runs and logs as answer does, but a failure of the work is a gRPC status here:
// FAILED_PRECONDITION for a refusal, INTERNAL for the rest. The reply's fields count only with
// status OK, since a run that failed later may already have set them.
grpc::Status RdmInvoiceService::GeraNF(grpc::ServerContext* ctx, const cot06000::GeraNFRequest* req,
                                       cot06000::GeraNFReply* reply) {
    const auto start = Clock::now();
    const Admission admitted = admit(access_, *ctx, "GeraNF");
    if (admitted.refusal) return *admitted.refusal;
    CallStats stats;
    // Built once, outside the work, and used again if the work is repeated. issuing_ brings the
    // production flag and the signing function that the note's XML needs.
    NoteRequest r{req->header_data(),
                  req->item_data(),
                  req->message_data(),
                  req->fili_proc(),
                  platform::Date{req->data_proc().days()},
                  req->vr_indice(),
                  issuing_};
    const CallOutcome o = runCall(
        pool_, CallKind::Write,
        [&](Database& db) {
            // Both results are set, not added to, so a repeated run replaces what an earlier one
            // left in the reply.
            const NoteResult n = geraNF(
                db, r, stats, [ctx] { return gaveUp(ctx); }, admitted.caller);
            reply->set_nr_nota(n.nrNota);
            reply->set_vr_indice(n.vrIndice);
        },
        [ctx] { return gaveUp(ctx); }, [&] { stats = {}; });
    logCall("GeraNF", *ctx, admitted.caller, start, stats, o);
    if (!o.ok)
        return grpc::Status(o.refused ? grpc::StatusCode::FAILED_PRECONDITION : grpc::StatusCode::INTERNAL,
                            platform::escapeInvalidUtf8(o.message));
    // Called after runCall has reported success, so a note whose making failed is not announced.
    // The hook may be empty.
    if (issuing_.made) issuing_.made();
    return grpc::Status::OK;
}

grpc::Status RdmInvoiceService::GetHistorico(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                             cot06000::Result* result) {
    return answer("GetHistorico", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getHistorico(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

grpc::Status RdmInvoiceService::GetXmlNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                         cot06000::Result* result) {
    return answer("GetXmlNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getXmlNF(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

grpc::Status RdmInvoiceService::GetEstadoNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                            cot06000::Result* result) {
    return answer("GetEstadoNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getEstadoNF(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

grpc::Status RdmInvoiceService::GetAvisoCertificado(grpc::ServerContext* ctx, const cot06000::FilialKey* req,
                                                    cot06000::Result* result) {
    return answer("GetAvisoCertificado", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats&, const CancelCheck&, const Caller&) {
                      // Needs issuing_ besides the database. No row count is kept, so the log
                      // shows out=0 here too.
                      result->set_payload(getAvisoCertificado(db, req->cd_filial(), issuing_));
                  });
}

grpc::Status RdmInvoiceService::GetChamadasNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                              cot06000::Result* result) {
    return answer("GetChamadasNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getChamadasNF(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

// The note is worked on by the sender with connections of its own; this call only finds it
// and reads its state afterwards.
grpc::Status RdmInvoiceService::TransmitirNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                             cot06000::Result* result) {
    return answer("TransmitirNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      // An invoice without a note, or with one whose state is empty, is refused
                      // here, before the sender is called.
                      const InvoiceNote n = noteOfInvoice(db, req->cd_filial(), req->nr_invoice());
                      // A rejected XML would fail again for the same reason, so the user is
                      // pointed to ReenviarNF, which makes the note anew before sending it.
                      if (n.state == "Rejeitada")
                          throw ServiceError("A NF-e " + std::string(platform::trimmed(n.number)) +
                                             " foi rejeitada; corrija o que o motivo aponta e use \"Reenviar\" "
                                             "para refazê-la e enviá-la.");
                      if (!issuing_.transmit) throw ServiceError("Este servidor não envia NF-e ao autorizador.");
                      // What the sending achieved is not taken from this call; the next line reads
                      // it back from the database.
                      issuing_.transmit(n.branch, n.series, n.number);
                      result->set_payload(getEstadoNF(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

// The note is made anew in a transaction of its own; once that committed, a retry of the
// call (a busy store) only reads the state again.
grpc::Status RdmInvoiceService::ReenviarNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                           cot06000::Result* result) {
    // Kept outside the work so that it outlasts a repeated run. Declared inside the lambda it
    // would be empty again, and the second run would make the note anew once more.
    std::optional<InvoiceNote> remade;
    return answer("ReenviarNF", CallKind::Write, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller& caller) {
                      // If reenviarNF throws, remade stays empty and a repeated run tries again
                      // from the start.
                      if (!remade) {
                          remade = reenviarNF(db, req->cd_filial(), req->nr_invoice(), issuing_, caller);
                          // Sending at once is preferred, and the made hook is the fallback for a
                          // server without transmit. remade is already set here, so if either hook
                          // throws, a repeated run goes straight to reading the state.
                          if (issuing_.transmit) issuing_.transmit(remade->branch, remade->series, remade->number);
                          else if (issuing_.made) issuing_.made();
                      }
                      result->set_payload(getEstadoNF(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

namespace {

// Spares the three event handlers a null test of their own. They call it inside the work, so its
// ServiceError takes the same way to the client as the others. It is a different function from
// eventsOf(db, note), which reads the stored events.
NoteEvents& eventsOf(const NoteIssuing& issuing) {
    if (!issuing.events) throw ServiceError("Este servidor não envia eventos da NF-e ao autorizador.");
    return *issuing.events;
}

}  // namespace

// Each event is sent by this server with connections of its own transactions: a call of
// unknown outcome is settled by the next one, never by running this call again.
grpc::Status RdmInvoiceService::CancelarNF(grpc::ServerContext* ctx, const cot06000::CancelarNFRequest* req,
                                           cot06000::Result* result) {
    // Marked Read although it changes the note, because the changes are stored in transactions
    // that are not this call's. The same holds for CartaCorrecaoNF and InutilizarNumerosNF.
    return answer("CancelarNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller& caller) {
                      result->set_payload(eventsOf(issuing_).cancel(db, req->cd_filial(), req->nr_invoice(),
                                                                    req->justificativa(), caller, stats));
                  });
}

grpc::Status RdmInvoiceService::CartaCorrecaoNF(grpc::ServerContext* ctx, const cot06000::CartaCorrecaoNFRequest* req,
                                                cot06000::Result* result) {
    return answer("CartaCorrecaoNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller& caller) {
                      result->set_payload(eventsOf(issuing_).correct(db, req->cd_filial(), req->nr_invoice(),
                                                                     req->texto(), caller, stats));
                  });
}

// Works on a branch, a series and a range of numbers instead of an invoice, since numbers to be
// voided belong to no issued note.
grpc::Status RdmInvoiceService::InutilizarNumerosNF(grpc::ServerContext* ctx,
                                                    const cot06000::InutilizarNumerosNFRequest* req,
                                                    cot06000::Result* result) {
    return answer("InutilizarNumerosNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller& caller) {
                      result->set_payload(eventsOf(issuing_).voidNumbers(db, req->cd_filial(), req->serie(),
                                                                         req->nr_inicial(), req->nr_final(),
                                                                         req->justificativa(), caller, stats));
                  });
}

grpc::Status RdmInvoiceService::GetEventosNF(grpc::ServerContext* ctx, const cot06000::InvoiceKey* req,
                                             cot06000::Result* result) {
    return answer("GetEventosNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller&) {
                      result->set_payload(getEventosNF(db, req->cd_filial(), req->nr_invoice(), stats));
                  });
}

// The switch is stored in a transaction of its own; the notes made afterwards read it.
grpc::Status RdmInvoiceService::ContingenciaNF(grpc::ServerContext* ctx, const cot06000::ContingenciaNFRequest* req,
                                               cot06000::Result* result) {
    // Read again for a call that stores something: the work brings its own transaction.
    return answer("ContingenciaNF", CallKind::Read, ctx, pool_, access_, result,
                  [&](Database& db, CallStats& stats, const CancelCheck&, const Caller& caller) {
                      result->set_payload(
                          contingenciaNF(db, req->contingencia(), req->justificativa(), req->inicio(), caller, stats));
                  });
}

// Admission applies here too, so OK also tells a client that its workstation is accepted. The
// handler takes no connection from pool_, so OK does not show that one can be had.
grpc::Status RdmInvoiceService::Ping(grpc::ServerContext* ctx, const cot06000::Empty*, cot06000::Empty*) {
    if (const Admission a = admit(access_, *ctx, "Ping"); a.refusal) return *a.refusal;
    // Health checks come often: their line only at debug level.
    if (logLevel() >= LogLevel::Debug) logLine(LogLevel::Debug, "Ping ok de " + peerAddress(*ctx));
    return grpc::Status::OK;
}

namespace {

// The session's user, roles and the methods those roles allow.
void describeSession(cot06000::SessaoReply& reply, const std::string& user, RoleSet held, bool loginsRequired) {
    // Shared by Login, TrocarSenha and GetSessao, so the three describe a session alike. The list
    // of methods informs the client; whether a call may run is still decided in admit.
    reply.set_usuario(user);
    reply.set_login_exigido(loginsRequired);
    // held is a set of bits, and a role is listed when its own bit is among them.
    for (Role r : kRoles)
        if (held & roles(r)) reply.add_papeis(std::string(roleName(r)));
    // The list is drawn from the permission table, so a method without an entry there is not
    // reported.
    for (const MethodPermission& p : methodPermissions())
        if (mayCall(p, held)) reply.add_metodos(std::string(p.method));
}

// A login's or a password change's answer; a storage failure is told as such, never as a
// wrong password.
grpc::Status sessionAnswer(std::string_view method, grpc::ServerContext* ctx, AccessControl& access,
                           cot06000::SessaoReply* reply, const std::function<LoginOutcome()>& attempt) {
    // Follows the order of answer but without runCall: the attempt reaches storage through
    // AccessControl, so no pool connection is taken here and a failed attempt is not repeated. A
    // wrong password is an ordinary reply with ok false; just a refused admission ends in a gRPC
    // status.
    const auto start = Clock::now();
    // Comes before the attempt, so a refused workstation does not get to try a password.
    if (const Admission a = admit(access, *ctx, method); a.refusal) return *a.refusal;
    // The catch block sets the message and leaves the status alone, so the failure branch below
    // depends on LoginOutcome not starting out as Ok.
    LoginOutcome o;
    CallOutcome logged;
    try {
        o = attempt();
    } catch (const std::exception& e) {
        o.message = "Falha no armazenamento do servidor; tente entrar de novo.";
        // With ok and refused both false, logCall writes this as a Warning. The exception's text
        // goes to the log, while the client gets the plain message.
        logged = {false, false, o.message, std::string("erro: ") + e.what()};
    }
    cot06000::Result& result = *reply->mutable_result();
    result.set_ok(o.status == LoginStatus::Ok);
    if (o.status == LoginStatus::Ok) {
        reply->set_token(o.token);
        describeSession(*reply, o.user, o.roles, true);
    } else {
        result.set_message(o.message);
        // Lets the client tell a password that has to be changed from a wrong one and go on to
        // TrocarSenha.
        reply->set_trocar_senha(o.status == LoginStatus::MustChangePassword);
        reply->set_login_exigido(true);
        // logged starts out ok, so this skips the case already filled in by the catch block;
        // otherwise a storage failure would be logged as a mere refusal.
        if (logged.ok) logged = {false, true, o.message, "recusado"};
    }
    // The name typed is not logged: on a failure it may be a password typed in the wrong place.
    Caller who;
    if (o.status == LoginStatus::Ok) who.user = o.user;
    logCall(method, *ctx, who, start, CallStats{}, logged);
    return grpc::Status::OK;
}

}  // namespace

grpc::Status RdmInvoiceService::Login(grpc::ServerContext* ctx, const cot06000::LoginRequest* req,
                                      cot06000::SessaoReply* reply) {
    // The workstation identity is the same one that admit passes to permit, so the throttle and
    // the session check agree on who is calling.
    return sessionAnswer("Login", ctx, access_, reply,
                         [&] { return access_.login(req->usuario(), req->senha(), workstationOf(*ctx)); });
}

grpc::Status RdmInvoiceService::TrocarSenha(grpc::ServerContext* ctx, const cot06000::TrocarSenhaRequest* req,
                                            cot06000::SessaoReply* reply) {
    // A successful change is answered by the same branch as a login, with the outcome's token, the
    // roles and the methods.
    return sessionAnswer("TrocarSenha", ctx, access_, reply, [&] {
        return access_.changePassword(req->usuario(), req->senha_atual(), req->senha_nova(), workstationOf(*ctx));
    });
}

grpc::Status RdmInvoiceService::Logout(grpc::ServerContext* ctx, const cot06000::Empty*, cot06000::Result* result) {
    // The session to end is the one the call itself came with, as the request is Empty. The view
    // stays good for the work because ctx outlives it.
    const auto token = metadataValue(*ctx, cot06000::kSessionMetadataKey);
    return answer("Logout", CallKind::Write, ctx, pool_, access_, result,
                  [&](Database& db, CallStats&, const CancelCheck&, const Caller&) {
                      // Without a token there is nothing to revoke and the call still succeeds.
                      if (token) revokeSession(db, *token);
                  });
}

grpc::Status RdmInvoiceService::GetSessao(grpc::ServerContext* ctx, const cot06000::Empty*, cot06000::SessaoReply* reply) {
    // Answered from what admit found, without the pool. No token is set in the reply, and the
    // roles are those held at this call, so a client can refresh what it shows. Without logins it
    // still answers, with login_exigido false.
    const Admission a = admit(access_, *ctx, "GetSessao");
    if (a.refusal) return *a.refusal;
    reply->mutable_result()->set_ok(true);
    describeSession(*reply, a.caller.user, a.roles, a.loginsRequired);
    return grpc::Status::OK;
}

}  // namespace server
