// The service as gRPC serves it: every method of RdmInvoiceService, with its request read
// only within the memory budget. gRPC reads a call's request when the call asks for it
// (streamed unary handling), so requests that find no room wait in their clients and in
// the transport's flow control, not in the server's memory.
#pragma once

#include "rdm_invoice.grpc.pb.h"
#include "server/list_reply_bytes.h"
#include "server/memory_budget.h"
#include "server/rdm_service.h"
#include "server/request_cost.h"

namespace server {

class BudgetedService final : public cot06000::RdmInvoice::StreamedUnaryService {
public:
    BudgetedService(RdmInvoiceService& methods, MemoryBudget& budget, std::size_t maxMessageBytes);

    template <class Request, class Reply>
    using Streamer = grpc::ServerUnaryStreamer<Request, Reply>;
    template <class Request, class Reply>
    using Method = grpc::Status (RdmInvoiceService::*)(grpc::ServerContext*, const Request*, Reply*);

    // Holds the receipt's share of the budget, reads the request, keeps what it takes
    // while the method runs, and answers.
    template <class Request, class Reply>
    grpc::Status serve(grpc::ServerContext* ctx, Streamer<Request, Reply>* streamer, Method<Request, Reply> method) {
        return serve(ctx, streamer, method, [](Reply& reply) -> const Reply& { return reply; });
    }
    // The same, the reply written to the streamer as `written(reply)` gives it.
    template <class Request, class Reply, class Sent, class Written>
    grpc::Status serve(grpc::ServerContext* ctx, Streamer<Request, Sent>* streamer, Method<Request, Reply> method,
                       Written written) {
        const MemoryBudget::Deadline until = waitUntil(ctx);
        std::optional<MemoryBudget::Reservation> held =
            budget_.receive(receiptCost(maxMessageBytes_), until, gaveUp(ctx));
        if (!held) return busy(ctx);
        Request request;
        if (!streamer->Read(&request)) return readFailure(ctx);
        const std::size_t cost = requestCost(request);
        if (cost > budget_.largestWork()) return tooLarge(ctx, cost);
        if (!held->work(cost, until, gaveUp(ctx))) return busy(ctx);
        if (request.ByteSizeLong() >= kLargeCallBytes) held->markLarge();
        Reply reply;
        grpc::Status status = (methods_.*method)(ctx, &request, &reply);
        if (status.ok()) streamer->Write(written(reply));
        return status;
    }

    // The list is sent as bytes from its parts as they are (listReplyBytes); gRPC's own
    // handler of the method is replaced by this one in the constructor.
    grpc::Status StreamedListBytes(grpc::ServerContext* c, Streamer<cot06000::GetInvoiceRequest, grpc::ByteBuffer>* s) {
        return serve(c, s, &RdmInvoiceService::GetInvoiceList, listReplyBytes);
    }
    // Required by gRPC's interface; the constructor's handler serves the method instead.
    grpc::Status StreamedGetInvoice(grpc::ServerContext* c,
                                    Streamer<cot06000::GetInvoiceRequest, cot06000::GetInvoiceReply>* s) override {
        return serve(c, s, &RdmInvoiceService::GetInvoice);
    }
    grpc::Status StreamedGetMax(grpc::ServerContext* c, Streamer<cot06000::GetMaxRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetMax);
    }
    grpc::Status StreamedGetItens(grpc::ServerContext* c, Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetItens);
    }
    grpc::Status StreamedGetDadosAdi(grpc::ServerContext* c,
                                     Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetDadosAdi);
    }
    grpc::Status StreamedSetInvoice(grpc::ServerContext* c,
                                    Streamer<cot06000::DeltaRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::SetInvoice);
    }
    grpc::Status StreamedSetItens(grpc::ServerContext* c, Streamer<cot06000::DeltaRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::SetItens);
    }
    grpc::Status StreamedSetDadosAdi(grpc::ServerContext* c,
                                     Streamer<cot06000::DeltaRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::SetDadosAdi);
    }
    grpc::Status StreamedGetMovIndice(grpc::ServerContext* c,
                                      Streamer<cot06000::GetMovIndiceRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetMovIndice);
    }
    grpc::Status StreamedGeraNF(grpc::ServerContext* c,
                                Streamer<cot06000::GeraNFRequest, cot06000::GeraNFReply>* s) override {
        return serve(c, s, &RdmInvoiceService::GeraNF);
    }
    grpc::Status StreamedGetXmlNF(grpc::ServerContext* c, Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetXmlNF);
    }
    grpc::Status StreamedGetEstadoNF(grpc::ServerContext* c,
                                     Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetEstadoNF);
    }
    grpc::Status StreamedGetAvisoCertificado(grpc::ServerContext* c,
                                             Streamer<cot06000::FilialKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetAvisoCertificado);
    }
    grpc::Status StreamedGetChamadasNF(grpc::ServerContext* c,
                                       Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetChamadasNF);
    }
    grpc::Status StreamedTransmitirNF(grpc::ServerContext* c,
                                      Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::TransmitirNF);
    }
    grpc::Status StreamedReenviarNF(grpc::ServerContext* c, Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::ReenviarNF);
    }
    grpc::Status StreamedCancelarNF(grpc::ServerContext* c,
                                    Streamer<cot06000::CancelarNFRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::CancelarNF);
    }
    grpc::Status StreamedCartaCorrecaoNF(grpc::ServerContext* c,
                                         Streamer<cot06000::CartaCorrecaoNFRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::CartaCorrecaoNF);
    }
    grpc::Status StreamedInutilizarNumerosNF(grpc::ServerContext* c,
                                             Streamer<cot06000::InutilizarNumerosNFRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::InutilizarNumerosNF);
    }
    grpc::Status StreamedGetEventosNF(grpc::ServerContext* c,
                                      Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetEventosNF);
    }
    grpc::Status StreamedContingenciaNF(grpc::ServerContext* c,
                                        Streamer<cot06000::ContingenciaNFRequest, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::ContingenciaNF);
    }
    grpc::Status StreamedPing(grpc::ServerContext* c, Streamer<cot06000::Empty, cot06000::Empty>* s) override {
        return serve(c, s, &RdmInvoiceService::Ping);
    }
    grpc::Status StreamedGetInvoiceRow(grpc::ServerContext* c,
                                       Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetInvoiceRow);
    }
    grpc::Status StreamedGetStoreIdentity(grpc::ServerContext* c,
                                          Streamer<cot06000::Empty, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetStoreIdentity);
    }
    grpc::Status StreamedGetHistorico(grpc::ServerContext* c,
                                      Streamer<cot06000::InvoiceKey, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::GetHistorico);
    }
    grpc::Status StreamedLogin(grpc::ServerContext* c,
                               Streamer<cot06000::LoginRequest, cot06000::SessaoReply>* s) override {
        return serve(c, s, &RdmInvoiceService::Login);
    }
    grpc::Status StreamedTrocarSenha(grpc::ServerContext* c,
                                     Streamer<cot06000::TrocarSenhaRequest, cot06000::SessaoReply>* s) override {
        return serve(c, s, &RdmInvoiceService::TrocarSenha);
    }
    grpc::Status StreamedLogout(grpc::ServerContext* c, Streamer<cot06000::Empty, cot06000::Result>* s) override {
        return serve(c, s, &RdmInvoiceService::Logout);
    }
    grpc::Status StreamedGetSessao(grpc::ServerContext* c, Streamer<cot06000::Empty, cot06000::SessaoReply>* s) override {
        return serve(c, s, &RdmInvoiceService::GetSessao);
    }

private:
    static MemoryBudget::GaveUp gaveUp(grpc::ServerContext* ctx);
    // How long a call may wait for room: until shortly before its caller's deadline, so
    // that the refusal still reaches it, and never more than a minute.
    static MemoryBudget::Deadline waitUntil(grpc::ServerContext* ctx);
    // The refusal of a call that found no room in the budget, in the user's words.
    grpc::Status busy(grpc::ServerContext* ctx) const;
    // The refusal of a request that alone would pass the budget.
    grpc::Status tooLarge(grpc::ServerContext* ctx, std::size_t cost) const;
    // A request that could not be read: the caller is gone, or gRPC refused it.
    static grpc::Status readFailure(grpc::ServerContext* ctx);

    RdmInvoiceService& methods_;
    MemoryBudget& budget_;
    const std::size_t maxMessageBytes_;
};

}  // namespace server
