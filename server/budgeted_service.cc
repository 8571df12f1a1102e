#include "server/budgeted_service.h"

#include "server/logger.h"

#include <chrono>

namespace server {

BudgetedService::BudgetedService(RdmInvoiceService& methods, MemoryBudget& budget, std::size_t maxMessageBytes)
    : methods_(methods), budget_(budget), maxMessageBytes_(maxMessageBytes) {
    constexpr int kGetInvoice = 0;  // the method's place in the service, as the proto lists it
    MarkMethodStreamed(kGetInvoice,
                       new grpc::internal::StreamedUnaryHandler<cot06000::GetInvoiceRequest, grpc::ByteBuffer>(
                           [this](grpc::ServerContext* c, Streamer<cot06000::GetInvoiceRequest, grpc::ByteBuffer>* s) {
                               return StreamedListBytes(c, s);
                           }));
}

MemoryBudget::GaveUp BudgetedService::gaveUp(grpc::ServerContext* ctx) {
    return [ctx] { return ctx->IsCancelled(); };
}

MemoryBudget::Deadline BudgetedService::waitUntil(grpc::ServerContext* ctx) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto longest = now + minutes(1);
    if (ctx->deadline() >= longest) return longest;
    const auto margin = std::min<system_clock::duration>(seconds(1), (ctx->deadline() - now) / 10);
    return ctx->deadline() - margin;
}

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// The refusal, and its line in the log.
grpc::Status refusal(grpc::ServerContext* ctx, const std::string& text) {
    logLine(LogLevel::Warning, "chamada de " + ctx->peer() + " recusada: " + text);
    return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, text);
}

}  // namespace

// The call was not served at all: nothing was read, stored or changed.
grpc::Status BudgetedService::busy(grpc::ServerContext* ctx) const {
    return refusal(ctx, "O servidor está ocupado com solicitações grandes (limite de " + megabytes(budget_.total()) +
                            " de memória para as solicitações em andamento, memory_budget_mb) e não atendeu esta; "
                            "nada foi feito. Tente de novo em instantes.");
}

grpc::Status BudgetedService::tooLarge(grpc::ServerContext* ctx, std::size_t cost) const {
    return refusal(ctx, "A solicitação precisa de " + megabytes(cost) +
                            " de memória no servidor, mais do que o limite para as solicitações em andamento (" +
                            megabytes(budget_.largestWork()) +
                            ", metade de memory_budget_mb); nada foi feito. Envie-a em partes menores.");
}

grpc::Status BudgetedService::readFailure(grpc::ServerContext* ctx) {
    // gRPC has already ended the call with its own status (the client gone, the message
    // over the size limit); this one is not sent.
    return grpc::Status(ctx->IsCancelled() ? grpc::StatusCode::CANCELLED : grpc::StatusCode::INTERNAL,
                        "A solicitação não pôde ser lida.");
}

}  // namespace server
