/*
 * Carries the client's calls to the application server over gRPC and words their failures in
 * Portuguese, as exceptions or results. An InvoiceServer method builds a request, runCall sends it
 * on the stub that stubForCall hands out, and describeFailure explains a status that is not ok. A
 * transport failure sets readdress, and the next call then asks for the address again or moves
 * along the failover ring. Open must succeed first, since a call without a stub throws.
 * Process-wide defaults, the session token and the observer are globals behind mutexes or atomics.
 */
#include "host/net/net_connection.h"

#include "host/net/host_log.h"
#include "host/net/tls_problem.h"
#include "host/net/list_reply.h"
#include "platform/data/utf8.h"
#include "proto/session_metadata.h"
#include "proto/host_port.h"
#include "proto/message_limit.h"
#include "rdm_invoice.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace host {

// State of one connection. Deadline, message limit, certificates and failover list are copied from
// the process defaults at construction, so changing a default later reaches only connections made
// afterwards. The message limit and certificates take effect when makeChannel next runs, the
// deadline at the next call.
struct TNetConnection::Impl {
    std::string serverName = kServerName;
    std::string host = "127.0.0.1";
    int port = 0;
    bool throwException = true;
    int deadlineMs = TNetConnection::defaultDeadlineMs();
    int maxMessageMb = TNetConnection::defaultMaxMessageMb();
    std::string tlsRoots = TNetConnection::defaultTlsRootCertificates();
    TNetConnection::ClientCertificate clientCertificate = TNetConnection::defaultTlsClientCertificate();
    std::optional<std::string> token;  // unset: the process's default session
    // Replaced together with the stub. Both are shared pointers so that a call already running
    // keeps the objects it started with while Close or makeChannel drops or replaces them.
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<cot06000::RdmInvoice::Stub> stub;
    // Guards stub and readdress: calls may run on several threads while one of them
    // follows the server to its new address.
    std::mutex stubMutex;
    bool readdress = false;  // the last call failed in transport: ask BeforeConnect again
    std::vector<std::string> failover = TNetConnection::defaultFailoverAddresses();
    std::string primary;  // the address BeforeConnect set last

    static std::shared_ptr<cot06000::RdmInvoice::Stub> stubForCall(TNetConnection& conn, Impl& d);
};

namespace {

std::string unavailableText(const std::string& address) {
    return "Servidor de aplicação indisponível em " + address + ".";
}

// A call's failure as the user reads it, in Portuguese only. Transport codes name the
// server's address; refusals by the server carry the server's own message. The transport's
// detail (gRPC's English text) goes to the host's log instead.
struct CallFailure {
    // userFailure fills these fields by position, so their order here must match its braces: the
    // fifth value, for instance, is sessionRequired.
    bool transport = false;
    std::string message;
    bool undecodable = false;
    bool outcomeUnknown = false;  // a write that may have been applied
    bool sessionRequired = false;
};

// The order matters where two flags are set: SetItens that ends in DEADLINE_EXCEEDED has both
// transport and outcomeUnknown, and must surface as OutcomeUnknown, because a caller that saw only
// ServerUnavailable might send the same delta again.
[[noreturn]] void raise(const CallFailure& failure) {
    if (failure.sessionRequired) throw SessionRequired(failure.message);
    if (failure.outcomeUnknown) throw OutcomeUnknown(failure.message);
    if (failure.transport) throw ServerUnavailable(failure.message);
    if (failure.undecodable) throw InvalidAnswer(failure.message);
    throw platform::Error(failure.message);
}

// What the connection knows of a failed call beyond its status.
struct CallFacts {
    const char* method;
    int deadlineMs;
    int limitMb;  // this side's message size limit
    std::string nextAddress = {};  // where the next call goes after a transport failure
    // The server as reached over TLS (no roots: plain transport), to name what is wrong
    // with its certificate when the handshake fails.
    std::string tlsHost = {};
    int tlsPort = 0;
    std::string tlsRoots = {};
};

// A name listed here makes describeFailure report an unknown outcome after a transport failure.
// The comparison is exact, so it must match the name the calling method passes.
bool isWrite(std::string_view method) {
    return method == "SetInvoice" || method == "SetItens" || method == "SetDadosAdi" || method == "GeraNF";
}

// gRPC names the limit it applied at the end of its text: "... larger than max (N vs. L)".
// Whichever side refused, L is the limit that applied.
std::string appliedLimit(const std::string& detail, int ownLimitMb) {
    // For "(5242880 vs. 4194304)" the digits after the last "vs. " give 4194304, which is 4 times
    // 1048576, so the answer is "4 MB"; 4194305 would read "4194305 bytes". Without such a number
    // the answer is this side's own limit.
    const std::size_t vs = detail.rfind("vs. ");
    if (vs != std::string::npos) {
        long long bytes = 0;
        std::size_t i = vs + 4;
        // The bound on bytes stops the reading before another digit could overflow: a value below
        // 2^40, times ten plus nine, still fits a long long.
        while (i < detail.size() && detail[i] >= '0' && detail[i] <= '9' && bytes < (1LL << 40))
            bytes = bytes * 10 + (detail[i++] - '0');
        if (i > vs + 4 && bytes > 0) {
            if (constexpr long long kMB = 1024LL * 1024; bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
            return std::to_string(bytes) + " bytes";
        }
    }
    return std::to_string(ownLimitMb) + " MB";
}

// gRPC reports an answer it could not decode (a text that is not UTF-8, say) as
// UNIMPLEMENTED with this text of its own; a method the server lacks has another.
bool isUndecodableAnswer(const grpc::Status& status) {
    // The exact text tells the two apart. With a different wording userFailure would report a
    // method the server does not offer.
    return status.error_code() == grpc::StatusCode::UNIMPLEMENTED &&
           status.error_message() == "No message returned for unary request";
}

// Codes after which the server may have been started again elsewhere: the next call
// asks BeforeConnect for the address once more (or goes to the next failover address).
// A write that met one of them may have been applied.
bool mayHaveMoved(grpc::StatusCode code) {
    return code == grpc::StatusCode::UNAVAILABLE || code == grpc::StatusCode::DEADLINE_EXCEEDED ||
           code == grpc::StatusCode::CANCELLED;
}

CallFailure userFailure(const grpc::Status& status, const std::string& address, const CallFacts& call) {
    const std::string method = call.method;
    switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return {true, unavailableText(address) + " O servidor não respondeu a " + method + " dentro do prazo de " +
                          std::to_string(call.deadlineMs) + " ms."};
    case grpc::StatusCode::UNAVAILABLE:
        // Only call facts that carry roots get the certificate check: finishResult and tryOpen
        // fill them in, while GeraNF, Ping, Logout and the session calls leave them empty and
        // report plain unavailability. The last argument is capped: a deadline of 500 ms is passed
        // as 500, one of 10000 as 3000.
        if (!call.tlsRoots.empty()) {
            const std::string problem =
                serverCertificateProblem(call.tlsHost, call.tlsPort, call.tlsRoots, std::min(call.deadlineMs, 3000));
            if (!problem.empty())
                return {true, "O certificado do servidor de aplicação em " + address + " não é aceito: " + problem + "."};
        }
        return {true, unavailableText(address) + " Verifique se ele está em execução."};
    case grpc::StatusCode::CANCELLED:
        return {true, unavailableText(address) + " A chamada de " + method + " foi interrompida."};
    // Three causes share this code. The two that are not about message size must be told apart
    // first, or they would be shown as an oversized message with a limit that did not apply.
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        if (status.error_message() == "Server Threadpool Exhausted")  // gRPC's bound on the server's threads
            return {false, "O servidor de aplicação em " + address +
                               " está atendendo chamadas demais ao mesmo "
                               "tempo e recusou " +
                               method + "; tente de novo em instantes."};
        // gRPC says "received initial metadata size exceeds limit" when the call's headers
        // (its session, its caller) are too large: that is not the message size.
        if (status.error_message().find("metadata") != std::string::npos)
            return {false, "Os metadados da chamada de " + method +
                               " (sessão e identificação de quem chama) excedem o limite aceito pelo servidor em " +
                               address + "."};
        return {false, "A mensagem de " + method + " excede o tamanho máximo permitido (" +
                           appliedLimit(status.error_message(), call.limitMb) + ")."};
    case grpc::StatusCode::UNIMPLEMENTED:
        if (isUndecodableAnswer(status))
            return {false,
                    "A resposta do servidor em " + address + " a " + method + " não pôde ser lida (mensagem inválida).",
                    true};
        return {true, "O servidor em " + address + " não oferece o método " + method + "."};
    case grpc::StatusCode::UNAUTHENTICATED:  // no live session, in the server's words
        // Sets only sessionRequired, which raise turns into SessionRequired. By then runCall has
        // already tried the renewal, if one is installed.
        return {false, status.error_message().empty() ? "É preciso entrar com usuário e senha." : status.error_message(),
                false, false, true};
    case grpc::StatusCode::PERMISSION_DENIED:  // the role missing, in the server's words
    case grpc::StatusCode::FAILED_PRECONDITION:  // a refusal, in the server's own words
    case grpc::StatusCode::INTERNAL:  // a storage failure, in the server's own words
        // An empty text falls through to the general wording with the code's number, INTERNAL
        // giving "(código 13)". callGetInvoice's own text for a malformed reply also arrives as
        // INTERNAL and is shown as it stands.
        if (!status.error_message().empty()) return {false, status.error_message()};
        [[fallthrough]];
    default:  // the server sends no other code: the text, if any, is the transport's
        return {false, "O servidor de aplicação recusou " + method + " (código " +
                           std::to_string(static_cast<int>(status.error_code())) + ")."};
    }
}

CallFailure describeFailure(const grpc::Status& status, const std::string& address, const CallFacts& call) {
    CallFailure failure = userFailure(status, address, call);
    // The same codes that set readdress leave a write undecided: the request may have reached the
    // server before the answer was lost. Text and flag are set together, so a caller that gets no
    // exception can still see it in the result's outcomeUnknown.
    if (mayHaveMoved(status.error_code()) && isWrite(call.method)) {
        failure.outcomeUnknown = true;
        failure.message += " Não se sabe se " + std::string(call.method) + " foi aplicado pelo servidor.";
    }
    if (mayHaveMoved(status.error_code()) && !call.nextAddress.empty())
        failure.message += " A próxima operação usará o servidor em " + call.nextAddress + ".";
    // Skipped when the user already reads the status text word for word; otherwise the transport's
    // detail would be lost, since the user's text leaves it out.
    if (!status.error_message().empty() && failure.message != status.error_message())
        logHostLine(std::string(call.method) + " em " + address + " falhou (código " +
                    std::to_string(static_cast<int>(status.error_code())) + "): " + status.error_message());
    return failure;
}

// Texts sent as protobuf string fields must be valid UTF-8, or the receiver drops the call.
void requireUtf8(std::string_view argument, std::string_view value) {
    // Throws before anything is sent, whatever ThrowException says, and names the offending
    // argument.
    if (!platform::isValidUtf8(value))
        throw platform::Error("O texto de " + std::string(argument) +
                              " não é UTF-8 válido e não pode ser enviado ao servidor.");
}

cot06000::Date toProto(platform::Date d) {
    cot06000::Date out;
    out.set_days(d.days);
    return out;
}

// Moves the strings out, as a payload can be a whole list; the reply's texts must not be read
// afterwards.
ServerResult fromProto(cot06000::Result& r) {
    ServerResult out;
    out.ok = r.ok();
    out.message = std::move(*r.mutable_message());
    out.payload = std::move(*r.mutable_payload());
    return out;
}

// Only a literal 127.x.y.z address: a host name such as "127.example.com" resolves
// wherever its owner likes. A local socket never leaves the machine either.
bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]" || rdm::isLocalSocket(host)) return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The common form of an address: address() and the failover entries both go through it, so they
// can be compared as text.
std::string grpcTarget(const std::string& host, int port) { return rdm::joinHostPort(host, port); }

}  // namespace

// ---- InvoiceServer -------------------------------------------------------------------------

// The stub the next call uses. After a transport failure the connection asks BeforeConnect
// for the address again and, when it changed (an embedded server started anew on another
// port), makes a new channel to it: an open screen reaches the new server on its next call.
std::shared_ptr<cot06000::RdmInvoice::Stub> TNetConnection::Impl::stubForCall(TNetConnection& conn, Impl& d) {
    // Held through the whole address change, so that two threads whose calls failed do not both
    // move the connection. BeforeConnect runs under it: a handler may set host and port but must
    // not call Open, Close, Connected or a server method on this connection, which would lock the
    // mutex again.
    std::lock_guard lock(d.stubMutex);
    if (!d.stub)
        throw ServerUnavailable("Não há conexão com o servidor de aplicação " + d.serverName + " em " + conn.address() +
                                ".");
    if (d.readdress) {
        const std::string failed = conn.address();
        if (conn.BeforeConnect) {
            conn.BeforeConnect(conn);  // a throw leaves readdress set for the next call
            d.primary = conn.address();
        }
        std::string target = conn.address();
        // BeforeConnect gave nothing new, so the failover ring is asked. With primary A and
        // failover B, a failure at A leads to B; with an empty failover list the result is empty
        // and the same address gets a fresh channel.
        if (target == failed) target = conn.nextAddressAfter(failed, d.primary);
        if (!target.empty() && target != failed) {
            std::string host;
            int port = 0;
            rdm::splitHostPort(target, host, port);  // checked when the addresses were set
            conn.connectTo(host, port);
        } else {
            // The same address: a fresh channel reaches a server started again there (a local
            // socket keeps its path) without the old channel's reconnect backoff.
            conn.makeChannel();
        }
    }
    d.readdress = false;
    return d.stub;
}

namespace {

std::mutex g_sessionMutex;
std::string g_defaultToken;
TNetConnection::SessionRenewal g_renewal;

// Returns a copy so that the renewal runs without the mutex: it may store a new token through
// setDefaultSessionToken, which takes the same mutex.
TNetConnection::SessionRenewal sessionRenewal() {
    std::lock_guard lock(g_sessionMutex);
    return g_renewal;
}

// Runs one unary call on the connection's stub with the connection's deadline and session.
// A call refused for want of a session was not run: once the renewal gives a new session,
// it is made again.
template <class Invoke>
grpc::Status runCall(TNetConnection& conn, TNetConnection::Impl& d, Invoke&& invoke) {
    // Two rounds at most: the second runs only after a refused session was renewed, and its status
    // is final even if it is UNAUTHENTICATED again.
    for (bool renewed = false;; renewed = true) {
        // Fetched anew each round, as are the context, the deadline and the token. A ClientContext
        // serves one call only, and the second round has to carry the token that the renewal
        // stored.
        const std::shared_ptr<cot06000::RdmInvoice::Stub> stub = TNetConnection::Impl::stubForCall(conn, d);
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(d.deadlineMs));
        if (const std::string token = conn.sessionToken(); !token.empty())
            ctx.AddMetadata(cot06000::kSessionMetadataKey, token);
        grpc::Status status = invoke(*stub, &ctx);
        // Marks the address as doubtful instead of retrying here, where repeating a write could
        // apply it twice; the next call goes through the address change in stubForCall.
        if (mayHaveMoved(status.error_code())) {
            std::lock_guard lock(d.stubMutex);
            d.readdress = true;
        }
        if (status.error_code() != grpc::StatusCode::UNAUTHENTICATED || renewed) return status;
        const TNetConnection::SessionRenewal renew = sessionRenewal();
        // The renewal receives the server's refusal text and returns whether the call is to be
        // repeated; without a renewal, or on false, the refusal goes to the caller.
        if (!renew || !renew(status.error_message())) return status;
    }
}

}  // namespace

namespace {

using Stub = cot06000::RdmInvoice::Stub;

template <class Request, class Reply>
grpc::Status invoke(TNetConnection& conn, TNetConnection::Impl& d,
                    grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*), const Request& request,
                    Reply& reply) {
    return runCall(conn, d, [&](Stub& stub, grpc::ClientContext* ctx) { return (stub.*method)(ctx, request, &reply); });
}

}  // namespace

namespace {

// A result-returning method's answer: the result, or the failure raised or reported
// according to ThrowException.
ServerResult finishResult(const TNetConnection& conn, const grpc::Status& status, cot06000::Result& reply,
                          const char* method) {
    if (status.ok()) return fromProto(reply);
    CallFailure failure = describeFailure(status, conn.address(),
                                          {method, conn.deadlineMs(), conn.maxMessageMb(), conn.nextAfterFailure(status),
                                           conn.Host(), conn.Port(), conn.tlsRootCertificates()});
    // With ThrowException off the caller gets the text and outcomeUnknown; the other kinds that
    // raise tells apart do not appear in the result.
    if (conn.ThrowException()) raise(failure);
    ServerResult out;
    out.message = std::move(failure.message);
    out.outcomeUnknown = failure.outcomeUnknown;
    return out;
}

}  // namespace

namespace {

template <class Request>
using ResultMethod = grpc::Status (Stub::*)(grpc::ClientContext*, const Request&, cot06000::Result*);

// One call of a result-returning method.
template <class Request>
ServerResult callForResult(TNetConnection& conn, TNetConnection::Impl& d, ResultMethod<Request> method,
                           const Request& request, const char* name) {
    cot06000::Result reply;
    const grpc::Status status = invoke(conn, d, method, request, reply);
    return finishResult(conn, status, reply, name);
}

}  // namespace

// The seven arguments go out and come back: the server's values replace them only when the call
// succeeded and the reply carries args, so after a failure they hold what the caller passed.
ServerResult InvoiceServer::GetInvoice(std::string& idGerNf, std::string& listaClie, std::string& idTCliente,
                                       std::string& listaFil, std::string& idTFilial, platform::Date& dtVencIni,
                                       platform::Date& dtVencFim) {
    requireUtf8("IDGERNF", idGerNf);
    requireUtf8("LISTACLIE", listaClie);
    requireUtf8("IDTCLIENTE", idTCliente);
    requireUtf8("LISTAFIL", listaFil);
    requireUtf8("IDTFILIAL", idTFilial);
    cot06000::GetInvoiceRequest request;
    request.set_id_ger_nf(idGerNf);
    request.set_lista_clie(listaClie);
    request.set_id_t_cliente(idTCliente);
    request.set_lista_fil(listaFil);
    request.set_id_t_filial(idTFilial);
    *request.mutable_dt_venc_ini() = toProto(dtVencIni);
    *request.mutable_dt_venc_fim() = toProto(dtVencFim);
    cot06000::GetInvoiceReply reply;
    TNetConnection::Impl& d = *owner_->d_;
    // Uses the channel directly because callGetInvoice reads the raw bytes. The stub that runCall
    // supplies is ignored, but obtaining it has already applied a pending address change.
    const grpc::Status status = runCall(*owner_, d, [&](Stub&, grpc::ClientContext* ctx) {
        std::shared_ptr<grpc::Channel> channel;
        {
            std::lock_guard lock(d.stubMutex);
            channel = d.channel;  // the stub's: made together
        }
        // Close may have run on another thread between stubForCall and this point. The status made
        // here is treated like a lost connection, readdress included.
        if (!channel) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "conexão fechada");
        return callGetInvoice(channel, ctx, request, reply);
    });
    if (status.ok() && reply.has_args()) {
        // The arguments travel by reference: keep what the server left in them.
        cot06000::GetInvoiceRequest& args = *reply.mutable_args();
        idGerNf = std::move(*args.mutable_id_ger_nf());
        listaClie = std::move(*args.mutable_lista_clie());
        idTCliente = std::move(*args.mutable_id_t_cliente());
        listaFil = std::move(*args.mutable_lista_fil());
        idTFilial = std::move(*args.mutable_id_t_filial());
        dtVencIni.days = args.dt_venc_ini().days();
        dtVencFim.days = args.dt_venc_fim().days();
    }
    return finishResult(*owner_, status, *reply.mutable_result(), "GetInvoice");
}

// For callers that do not want the arguments changed: works on copies, so whatever the server
// leaves in them is dropped.
ServerResult InvoiceServer::GetInvoice(const std::string& idGerNf, const std::string& listaClie,
                                       const std::string& idTCliente, const std::string& listaFil,
                                       const std::string& idTFilial, const platform::Date& dtVencIni,
                                       const platform::Date& dtVencFim) {
    std::string a = idGerNf, b = listaClie, c = idTCliente, d = listaFil, e = idTFilial;
    platform::Date from = dtVencIni, to = dtVencFim;
    return GetInvoice(a, b, c, d, e, from, to);
}

ServerResult InvoiceServer::GetMax(std::string_view cdFilial) {
    requireUtf8("CDFILIAL", cdFilial);
    cot06000::GetMaxRequest request;
    request.set_cd_filial(std::string(cdFilial));
    return callForResult(*owner_, *owner_->d_, &Stub::GetMax, request, "GetMax");
}

namespace {

cot06000::InvoiceKey invoiceKey(std::string_view cdFilial, std::string_view nrInvoice) {
    requireUtf8("CDFILIAL", cdFilial);
    requireUtf8("NRINVOICE", nrInvoice);
    cot06000::InvoiceKey key;
    key.set_cd_filial(std::string(cdFilial));
    key.set_nr_invoice(std::string(nrInvoice));
    return key;
}

cot06000::DeltaRequest deltaRequest(std::string_view delta) {
    cot06000::DeltaRequest request;
    request.set_delta(std::string(delta));
    return request;
}

}  // namespace

ServerResult InvoiceServer::GetItens(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetItens, invoiceKey(cdFilial, nrInvoice), "GetItens");
}

ServerResult InvoiceServer::GetDadosAdi(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetDadosAdi, invoiceKey(cdFilial, nrInvoice), "GetDadosAdi");
}

namespace {

std::mutex g_observerMutex;
TNetConnection::SentDeltaObserver g_sentDeltaObserver;

// Tells the observer of a delta the server accepted, then hands the result on.
ServerResult reportSent(const TNetConnection& sender, const char* method, std::string_view delta, ServerResult result) {
    // Only accepted deltas are reported. A call that raised does not get here at all, since the
    // result is evaluated before reportSent is entered.
    if (!result.ok) return result;
    TNetConnection::SentDeltaObserver observer;
    {
        // Copied under the lock and called outside it, so that the observer may take its time or
        // replace itself without blocking other senders.
        std::lock_guard lock(g_observerMutex);
        observer = g_sentDeltaObserver;
    }
    if (!observer) return result;
    // The server has accepted the delta by now, so a standard exception from the observer is
    // logged and swallowed; letting it out would make a successful send look like a failed one.
    try {
        observer(sender, method, delta);
    } catch (const std::exception& e) {
        logHostLine(std::string("Acompanhamento de ") + method + " falhou: " + e.what());
    }
    return result;
}

}  // namespace

void TNetConnection::setSentDeltaObserver(SentDeltaObserver observer) {
    std::lock_guard lock(g_observerMutex);
    g_sentDeltaObserver = std::move(observer);
}

ServerResult InvoiceServer::GetXmlNF(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetXmlNF, invoiceKey(cdFilial, nrInvoice), "GetXmlNF");
}

ServerResult InvoiceServer::GetEstadoNF(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetEstadoNF, invoiceKey(cdFilial, nrInvoice), "GetEstadoNF");
}

ServerResult InvoiceServer::GetAvisoCertificado(std::string_view cdFilial) {
    requireUtf8("CDFILIAL", cdFilial);
    cot06000::FilialKey key;
    key.set_cd_filial(std::string(cdFilial));
    return callForResult(*owner_, *owner_->d_, &Stub::GetAvisoCertificado, key, "GetAvisoCertificado");
}

ServerResult InvoiceServer::GetChamadasNF(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetChamadasNF, invoiceKey(cdFilial, nrInvoice), "GetChamadasNF");
}

ServerResult InvoiceServer::TransmitirNF(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::TransmitirNF, invoiceKey(cdFilial, nrInvoice), "TransmitirNF");
}

ServerResult InvoiceServer::ReenviarNF(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::ReenviarNF, invoiceKey(cdFilial, nrInvoice), "ReenviarNF");
}

ServerResult InvoiceServer::CancelarNF(std::string_view cdFilial, std::string_view nrInvoice,
                                       std::string_view justificativa) {
    requireUtf8("justificativa", justificativa);
    // Built for its UTF-8 checks and then copied into the flat request, so that the key's two
    // parts are tested as in the other invoice calls.
    const cot06000::InvoiceKey key = invoiceKey(cdFilial, nrInvoice);
    cot06000::CancelarNFRequest request;
    request.set_cd_filial(key.cd_filial());
    request.set_nr_invoice(key.nr_invoice());
    request.set_justificativa(std::string(justificativa));
    return callForResult(*owner_, *owner_->d_, &Stub::CancelarNF, request, "CancelarNF");
}

ServerResult InvoiceServer::CartaCorrecaoNF(std::string_view cdFilial, std::string_view nrInvoice,
                                            std::string_view texto) {
    requireUtf8("texto", texto);
    const cot06000::InvoiceKey key = invoiceKey(cdFilial, nrInvoice);
    cot06000::CartaCorrecaoNFRequest request;
    request.set_cd_filial(key.cd_filial());
    request.set_nr_invoice(key.nr_invoice());
    request.set_texto(std::string(texto));
    return callForResult(*owner_, *owner_->d_, &Stub::CartaCorrecaoNF, request, "CartaCorrecaoNF");
}

// serie and the two numbers go out as given: no range or order check happens on this side.
ServerResult InvoiceServer::InutilizarNumerosNF(std::string_view cdFilial, int serie, std::int64_t nrInicial,
                                                std::int64_t nrFinal, std::string_view justificativa) {
    requireUtf8("CDFILIAL", cdFilial);
    requireUtf8("justificativa", justificativa);
    cot06000::InutilizarNumerosNFRequest request;
    request.set_cd_filial(std::string(cdFilial));
    request.set_serie(serie);
    request.set_nr_inicial(nrInicial);
    request.set_nr_final(nrFinal);
    request.set_justificativa(std::string(justificativa));
    return callForResult(*owner_, *owner_->d_, &Stub::InutilizarNumerosNF, request, "InutilizarNumerosNF");
}

ServerResult InvoiceServer::GetEventosNF(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetEventosNF, invoiceKey(cdFilial, nrInvoice), "GetEventosNF");
}

ServerResult InvoiceServer::ContingenciaNF(std::string_view contingencia, std::string_view justificativa,
                                           std::string_view inicio) {
    requireUtf8("contingencia", contingencia);
    requireUtf8("justificativa", justificativa);
    requireUtf8("inicio", inicio);
    cot06000::ContingenciaNFRequest request;
    request.set_contingencia(std::string(contingencia));
    request.set_justificativa(std::string(justificativa));
    request.set_inicio(std::string(inicio));
    return callForResult(*owner_, *owner_->d_, &Stub::ContingenciaNF, request, "ContingenciaNF");
}

// The delta is sent first and reported second. The method name handed to the observer is what lets
// it tell which table the delta belongs to.
ServerResult InvoiceServer::SetInvoice(std::string_view delta) {
    return reportSent(*owner_, "SetInvoice", delta,
                      callForResult(*owner_, *owner_->d_, &Stub::SetInvoice, deltaRequest(delta), "SetInvoice"));
}

ServerResult InvoiceServer::SetItens(std::string_view delta) {
    return reportSent(*owner_, "SetItens", delta,
                      callForResult(*owner_, *owner_->d_, &Stub::SetItens, deltaRequest(delta), "SetItens"));
}

ServerResult InvoiceServer::SetDadosAdi(std::string_view delta) {
    return reportSent(*owner_, "SetDadosAdi", delta,
                      callForResult(*owner_, *owner_->d_, &Stub::SetDadosAdi, deltaRequest(delta), "SetDadosAdi"));
}

ServerResult InvoiceServer::GetInvoiceRow(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetInvoiceRow, invoiceKey(cdFilial, nrInvoice), "GetInvoiceRow");
}

ServerResult InvoiceServer::GetStoreIdentity() {
    return callForResult(*owner_, *owner_->d_, &Stub::GetStoreIdentity, cot06000::Empty(), "GetStoreIdentity");
}

ServerResult InvoiceServer::GetMovIndice(std::string_view cdIndice, std::string_view cdTpIndice,
                                         std::string_view idPerValor, std::string_view dtVenc) {
    requireUtf8("CDINDICE", cdIndice);
    requireUtf8("CDTPINDICE", cdTpIndice);
    requireUtf8("IDPERVALOR", idPerValor);
    requireUtf8("DTVENINVOICE", dtVenc);
    cot06000::GetMovIndiceRequest request;
    request.set_cd_indice(std::string(cdIndice));
    request.set_cd_tp_indice(std::string(cdTpIndice));
    request.set_id_per_valor(std::string(idPerValor));
    request.set_dt_venc(std::string(dtVenc));
    return callForResult(*owner_, *owner_->d_, &Stub::GetMovIndice, request, "GetMovIndice");
}

ServerResult InvoiceServer::GetHistorico(std::string_view cdFilial, std::string_view nrInvoice) {
    return callForResult(*owner_, *owner_->d_, &Stub::GetHistorico, invoiceKey(cdFilial, nrInvoice), "GetHistorico");
}

// Raises on failure whatever ThrowException says, because the returned string leaves no place for
// an error text. vrIndice goes out with the caller's value and is overwritten only after success.
std::string InvoiceServer::GeraNF(std::string_view headerData, std::string_view itemData, std::string_view messageData,
                                  std::string_view filiProc, platform::Date dataProc, double& vrIndice) {
    requireUtf8("FILIPROC", filiProc);
    cot06000::GeraNFRequest request;
    request.set_header_data(std::string(headerData));
    request.set_item_data(std::string(itemData));
    request.set_message_data(std::string(messageData));
    request.set_fili_proc(std::string(filiProc));
    *request.mutable_data_proc() = toProto(dataProc);
    request.set_vr_indice(vrIndice);
    cot06000::GeraNFReply reply;
    const grpc::Status status = invoke(*owner_, *owner_->d_, &Stub::GeraNF, request, reply);
    if (!status.ok()) {
        raise(describeFailure(status, owner_->address(),
                              {"GeraNF", owner_->deadlineMs(), owner_->maxMessageMb(), owner_->nextAfterFailure(status)}));
    }
    vrIndice = reply.vr_indice();
    return std::move(*reply.mutable_nr_nota());
}

// Gives the bare status, because tryOpen decides by its code whether a second attempt makes sense.
grpc::Status InvoiceServer::pingStatus() {
    const cot06000::Empty request;
    cot06000::Empty reply;
    return invoke(*owner_, *owner_->d_, &Stub::Ping, request, reply);
}

void InvoiceServer::Ping() {
    const grpc::Status status = pingStatus();
    if (!status.ok())
        throw ServerUnavailable(
            describeFailure(status, owner_->address(),
                            {"Ping", owner_->deadlineMs(), owner_->maxMessageMb(), owner_->nextAfterFailure(status)})
                .message);
}

bool SessionInfo::may(std::string_view method) const {
    // An exact, case-sensitive comparison with the method names the server listed; an empty list
    // permits nothing.
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

namespace {

SessionInfo sessionOf(cot06000::SessaoReply& reply) {
    SessionInfo info;
    info.ok = reply.result().ok();
    info.message = std::move(*reply.mutable_result()->mutable_message());
    info.token = std::move(*reply.mutable_token());
    info.user = std::move(*reply.mutable_usuario());
    info.roles.assign(reply.papeis().begin(), reply.papeis().end());
    info.methods.assign(reply.metodos().begin(), reply.metodos().end());
    info.mustChangePassword = reply.trocar_senha();
    info.loginRequired = reply.login_exigido();
    return info;
}

// A session call's answer; its failures raise as any call's would.
template <class Request>
SessionInfo sessionCall(TNetConnection& conn, TNetConnection::Impl& d,
                        grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, cot06000::SessaoReply*),
                        const Request& request, const char* name) {
    cot06000::SessaoReply reply;
    const grpc::Status status = invoke(conn, d, method, request, reply);
    // Raises without consulting ThrowException. A refusal the server puts inside the reply is not
    // raised but returned in ok and message.
    if (!status.ok())
        raise(describeFailure(status, conn.address(),
                              {name, conn.deadlineMs(), conn.maxMessageMb(), conn.nextAfterFailure(status)}));
    return sessionOf(reply);
}

}  // namespace

// Returns the session without storing it: the caller has to hand the token to setSessionToken or
// setDefaultSessionToken before later calls carry it.
SessionInfo InvoiceServer::Login(std::string_view user, std::string_view password) {
    requireUtf8("usuário", user);
    cot06000::LoginRequest request;
    request.set_usuario(std::string(user));
    request.set_senha(std::string(password));
    return sessionCall(*owner_, *owner_->d_, &Stub::Login, request, "Login");
}

SessionInfo InvoiceServer::TrocarSenha(std::string_view user, std::string_view current, std::string_view next) {
    requireUtf8("usuário", user);
    cot06000::TrocarSenhaRequest request;
    request.set_usuario(std::string(user));
    request.set_senha_atual(std::string(current));
    request.set_senha_nova(std::string(next));
    return sessionCall(*owner_, *owner_->d_, &Stub::TrocarSenha, request, "TrocarSenha");
}

SessionInfo InvoiceServer::GetSessao() {
    return sessionCall(*owner_, *owner_->d_, &Stub::GetSessao, cot06000::Empty(), "GetSessao");
}

void InvoiceServer::Logout() {
    cot06000::Result reply;
    const grpc::Status status = invoke(*owner_, *owner_->d_, &Stub::Logout, cot06000::Empty(), reply);
    // UNAUTHENTICATED means that no session was left to end, which is what the caller wanted. The
    // tokens kept on this side are not cleared here.
    if (!status.ok() && status.error_code() != grpc::StatusCode::UNAUTHENTICATED)
        raise(describeFailure(status, owner_->address(),
                              {"Logout", owner_->deadlineMs(), owner_->maxMessageMb(), owner_->nextAfterFailure(status)}));
}

// ---- TNetConnection ------------------------------------------------------------------------

TNetConnection::TNetConnection() : d_(std::make_unique<Impl>()), server_(*this) {}

TNetConnection::~TNetConnection() = default;

const std::string& TNetConnection::ServerName() const { return d_->serverName; }

const std::string& TNetConnection::Host() const { return d_->host; }
// Changes only what address() and the next makeChannel use; an open channel stays with the server
// it was made for.
void TNetConnection::setHost(std::string host) { d_->host = std::move(host); }
int TNetConnection::Port() const { return d_->port; }
void TNetConnection::setPort(int port) { d_->port = port; }
std::string TNetConnection::address() const { return grpcTarget(d_->host, d_->port); }

bool TNetConnection::ThrowException() const { return d_->throwException; }
void TNetConnection::setThrowException(bool on) { d_->throwException = on; }

namespace {
std::atomic<int> defaultDeadline{TNetConnection::kDefaultDeadlineMs};
}

int TNetConnection::defaultDeadlineMs() { return defaultDeadline.load(); }
void TNetConnection::setDefaultDeadlineMs(int ms) {
    if (ms <= 0) throw platform::Error("O prazo das chamadas ao servidor de aplicação deve ser positivo.");
    defaultDeadline.store(ms);
}

namespace {
std::atomic<int> defaultMaxMessage{cot06000::kDefaultMaxMessageMb};

// makeChannel multiplies the limit by 1024 * 1024 in an int, so the largest permitted value must
// not exceed 2047: 2048 MB would be 2^31 and overflow.
void requireMessageLimit(int mb) {
    if (mb < 1 || mb > cot06000::kLargestMaxMessageMb)
        throw platform::Error("O tamanho máximo das mensagens deve estar entre 1 e " +
                              std::to_string(cot06000::kLargestMaxMessageMb) + " MB.");
}
}  // namespace

int TNetConnection::defaultMaxMessageMb() { return defaultMaxMessage.load(); }
void TNetConnection::setDefaultMaxMessageMb(int mb) {
    requireMessageLimit(mb);
    defaultMaxMessage.store(mb);
}

int TNetConnection::maxMessageMb() const { return d_->maxMessageMb; }
void TNetConnection::setMaxMessageMb(int mb) {
    requireMessageLimit(mb);
    d_->maxMessageMb = mb;
}

const std::string& TNetConnection::tlsRootCertificates() const { return d_->tlsRoots; }
// An empty text selects plain transport in makeChannel, which tryOpen then accepts for loopback
// hosts and local sockets only.
void TNetConnection::setTlsRootCertificates(std::string pem) { d_->tlsRoots = std::move(pem); }

// Read at each call, so a token renewed for the process reaches open connections at once.
// setSessionToken("") counts as set: the connection then sends no session and does not fall back
// to the default.
std::string TNetConnection::sessionToken() const { return d_->token ? *d_->token : defaultSessionToken(); }
void TNetConnection::setSessionToken(std::string token) { d_->token = std::move(token); }
std::string TNetConnection::defaultSessionToken() {
    std::lock_guard lock(g_sessionMutex);
    return g_defaultToken;
}
void TNetConnection::setDefaultSessionToken(std::string token) {
    std::lock_guard lock(g_sessionMutex);
    g_defaultToken = std::move(token);
}
void TNetConnection::setSessionRenewal(SessionRenewal renewal) {
    std::lock_guard lock(g_sessionMutex);
    g_renewal = std::move(renewal);
}

int TNetConnection::deadlineMs() const { return d_->deadlineMs; }
void TNetConnection::setDeadlineMs(int ms) {
    if (ms <= 0) throw platform::Error("O prazo das chamadas ao servidor de aplicação deve ser positivo.");
    d_->deadlineMs = ms;
}

void TNetConnection::Open() {
    // An open connection is left as it is, so a changed host, port or certificate needs a Close
    // first.
    if (Connected()) return;
    // Runs before the address is checked, since it may be what fills it in: the port is 0 until
    // something sets it.
    if (BeforeConnect) BeforeConnect(*this);
    if (d_->host.empty() || (!rdm::isLocalSocket(d_->host) && (d_->port <= 0 || d_->port > 65535)))
        throw ServerUnavailable("Endereço do servidor de aplicação inválido: \"" + address() + "\".");
    // The start of the failover ring, fixed before the loop below overwrites host and port with
    // each address it tries.
    d_->primary = address();
    // BeforeConnect's address first, then each failover address once.
    std::vector<std::string> tried;
    std::string failure;
    // With primary A and failover B and C the loop tries A, B and C; after C the ring gives A
    // again, which is found in tried, and the loop ends. With an empty failover list
    // nextAddressAfter returns an empty text after the first try.
    for (std::string target = d_->primary; !target.empty(); target = nextAddressAfter(target, d_->primary)) {
        if (std::find(tried.begin(), tried.end(), target) != tried.end()) break;
        tried.push_back(target);
        std::string host;
        int port = 0;
        rdm::splitHostPort(target, host, port);
        d_->host = host;
        d_->port = port;
        if (tryOpen(failure)) return;
    }
    if (tried.size() > 1) {
        std::string list;
        for (const std::string& a : tried) list += (list.empty() ? "" : ", ") + a;
        failure = "Nenhum servidor de aplicação respondeu (" + list + "). " + failure;
    }
    throw ServerUnavailable(failure);
}

// One address: a refused connection is tried once more; a server that does not answer in
// time is not. False with the user's text of the failure.
bool TNetConnection::tryOpen(std::string& failure) {
    // Checked before a channel exists: without roots makeChannel uses plain transport, which is
    // accepted only where the traffic stays on this machine.
    if (d_->tlsRoots.empty() && !isLoopbackHost(d_->host)) {
        failure = "A conexão com o servidor de aplicação em " + address() +
                  " exige TLS: configure os certificados do servidor.";
        return false;
    }
    constexpr int kAttempts = 2;
    for (int attempt = 1;; ++attempt) {
        makeChannel();
        const grpc::Status status = server_.pingStatus();
        if (status.ok()) return true;
        // Leaves no stub behind, so Connected() is false after a failed attempt, and clears the
        // readdress mark that the failed ping may have set. Host and port remain for the text
        // below.
        Close();
        // UNAVAILABLE on the first attempt leads to a 100 ms pause and a second one.
        // DEADLINE_EXCEEDED ends at once, as waiting out another full deadline would double the
        // delay.
        if (attempt == kAttempts || status.error_code() != grpc::StatusCode::UNAVAILABLE) {
            // No next address is named here, because Open itself goes on to it.
            failure = describeFailure(status, address(),
                                      {"Ping", deadlineMs(), maxMessageMb(), {}, Host(), Port(), tlsRootCertificates()})
                          .message;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Called by stubForCall with stubMutex held, so neither this nor makeChannel may lock it.
void TNetConnection::connectTo(const std::string& host, int port) {
    d_->host = host;
    d_->port = port;
    makeChannel();
}

// The ring is the primary followed by the failover list without repeats. Primary A with failover
// B, A, C gives A, B, C: after A comes B, after C comes A again.
std::string TNetConnection::nextAddressAfter(const std::string& failed, const std::string& primary) const {
    std::vector<std::string> ring;
    if (!primary.empty()) ring.push_back(primary);
    for (const std::string& a : d_->failover)
        if (std::find(ring.begin(), ring.end(), a) == ring.end()) ring.push_back(a);
    // With fewer than two addresses there is nowhere else to go, and callers read the empty text
    // as that.
    if (ring.size() < 2) return {};
    const auto at = std::find(ring.begin(), ring.end(), failed);
    // An address outside the ring, such as one BeforeConnect has since replaced, restarts it at
    // the front.
    if (at == ring.end()) return ring.front();
    return *(std::next(at) == ring.end() ? ring.begin() : std::next(at));
}

// Supplies the address named in error texts. It is empty for codes that do not set readdress,
// since those give the connection no reason to move.
std::string TNetConnection::nextAfterFailure(const grpc::Status& status) const {
    if (!mayHaveMoved(status.error_code())) return {};
    return nextAddressAfter(address(), d_->primary);
}

const std::vector<std::string>& TNetConnection::failoverAddresses() const { return d_->failover; }

namespace {

// Rejects the whole list on one bad entry, before a setter stores anything. Entries are rewritten
// in the form address() uses, because nextAddressAfter compares them as text.
std::vector<std::string> checkedAddresses(std::vector<std::string> addresses) {
    for (std::string& a : addresses) {
        std::string host;
        int port = 0;
        if (!rdm::splitHostPort(a, host, port))
            throw platform::Error("Endereço de servidor de aplicação inválido: \"" + a + "\" (use HOST:PORTA).");
        a = grpcTarget(host, port);
    }
    return addresses;
}

// Guards the three defaults below, which hold strings and so cannot be plain atomics like the
// deadline.
std::mutex defaultsMutex;
std::vector<std::string> defaultFailover;
std::string defaultTlsRoots;
TNetConnection::ClientCertificate defaultClientCertificate;

}  // namespace

TNetConnection::ClientCertificate TNetConnection::defaultTlsClientCertificate() {
    std::lock_guard lock(defaultsMutex);
    return defaultClientCertificate;
}

void TNetConnection::setDefaultTlsClientCertificate(ClientCertificate certificate) {
    std::lock_guard lock(defaultsMutex);
    defaultClientCertificate = std::move(certificate);
}

const TNetConnection::ClientCertificate& TNetConnection::tlsClientCertificate() const { return d_->clientCertificate; }
void TNetConnection::setTlsClientCertificate(ClientCertificate certificate) {
    d_->clientCertificate = std::move(certificate);
}

void TNetConnection::setFailoverAddresses(std::vector<std::string> addresses) {
    d_->failover = checkedAddresses(std::move(addresses));
}

std::vector<std::string> TNetConnection::defaultFailoverAddresses() {
    std::lock_guard lock(defaultsMutex);
    return defaultFailover;
}

void TNetConnection::setDefaultFailoverAddresses(std::vector<std::string> addresses) {
    // Checked before the lock is taken, so a bad address throws with the old list still in force.
    auto checked = checkedAddresses(std::move(addresses));
    std::lock_guard lock(defaultsMutex);
    defaultFailover = std::move(checked);
}

std::string TNetConnection::defaultTlsRootCertificates() {
    std::lock_guard lock(defaultsMutex);
    return defaultTlsRoots;
}

void TNetConnection::setDefaultTlsRootCertificates(std::string pem) {
    std::lock_guard lock(defaultsMutex);
    defaultTlsRoots = std::move(pem);
}

// Replaces channel and stub for the current host and port. It takes no lock itself, since
// stubForCall calls it holding stubMutex. With a subchannel pool of its own, a new channel to the
// same address starts without the old one's backoff; from the shared pool it could inherit it.
void TNetConnection::makeChannel() {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(d_->maxMessageMb * 1024 * 1024);
    args.SetMaxSendMessageSize(d_->maxMessageMb * 1024 * 1024);
    // Each connection keeps its own HTTP/2 connection rather than sharing one per address.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (d_->tlsRoots.empty()) {
        credentials = grpc::InsecureChannelCredentials();
    } else {
        grpc::SslCredentialsOptions ssl;
        // These roots replace gRPC's default ones, so only a server whose certificate leads to one
        // of them is accepted.
        ssl.pem_root_certs = d_->tlsRoots;
        ssl.pem_cert_chain = d_->clientCertificate.certificatePem;
        ssl.pem_private_key = d_->clientCertificate.keyPem;
        credentials = grpc::SslCredentials(ssl);
    }
    d_->channel = grpc::CreateCustomChannel(grpcTarget(d_->host, d_->port), credentials, args);
    // Made from this very channel: GetInvoice uses the channel where other calls use the stub, and
    // both must reach the same server.
    d_->stub = cot06000::RdmInvoice::NewStub(d_->channel);
    d_->readdress = false;
}

// Calls still running hold their own references and finish on the old channel. Host and port stay,
// so Open can be called again.
void TNetConnection::Close() {
    std::lock_guard lock(d_->stubMutex);
    d_->stub.reset();
    d_->channel.reset();
    d_->readdress = false;
}

// Tells whether a stub exists, not whether the server answers at this moment: a transport failure
// marks readdress but leaves the stub in place.
bool TNetConnection::Connected() const {
    std::lock_guard lock(d_->stubMutex);
    return d_->stub != nullptr;
}

void TNetConnection::setConnected(bool on) {
    if (on) Open();
    else Close();
}

InvoiceServer& TNetConnection::AppServer() { return server_; }

}  // namespace host
