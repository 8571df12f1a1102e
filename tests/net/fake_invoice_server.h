// A scripted stand-in for the application server, served over real gRPC on loopback, for
// the transport behaviour of the connection: what each call sends, by-reference arguments,
// deadlines, refusals, large messages.
#pragma once

#include "rdm_invoice.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nettest {

class FakeInvoiceService final : public cot06000::RdmInvoice::Service {
public:
    struct Call {
        std::string method;
        std::string request;  // the request in protobuf text form
    };

    std::vector<Call> calls() const;
    int count(const std::string& method) const;
    void clear();

    // What result-returning methods answer.
    std::string payload;
    bool ok = true;
    std::string message;
    // Every method but Ping waits this long first (ending early once the call is cancelled).
    std::atomic<int> delayMs{0};
    // GeraNF refuses with this message and code when the message is not empty.
    std::string geraNfRefusal;
    grpc::StatusCode geraNfCode = grpc::StatusCode::FAILED_PRECONDITION;
    // The last delta received by a Set method.
    std::string lastDelta() const;

    // What one method answers instead of the fields above: its own payload, a refusal with
    // this message (ok=false; for GeraNF a refused call), its own delay. GeraNF answers its
    // payload as the note number. Unset parts keep
    // the shared behaviour.
    struct Script {
        std::optional<std::string> payload;
        std::optional<std::string> refusal;
        std::optional<int> delayMs;
    };
    void script(const std::string& method, Script s);

    grpc::Status GetInvoice(grpc::ServerContext*, const cot06000::GetInvoiceRequest*, cot06000::GetInvoiceReply*) override;
    grpc::Status GetMax(grpc::ServerContext*, const cot06000::GetMaxRequest*, cot06000::Result*) override;
    grpc::Status GetItens(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetDadosAdi(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetXmlNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetEstadoNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetAvisoCertificado(grpc::ServerContext*, const cot06000::FilialKey*, cot06000::Result*) override;
    grpc::Status SetInvoice(grpc::ServerContext*, const cot06000::DeltaRequest*, cot06000::Result*) override;
    grpc::Status SetItens(grpc::ServerContext*, const cot06000::DeltaRequest*, cot06000::Result*) override;
    grpc::Status SetDadosAdi(grpc::ServerContext*, const cot06000::DeltaRequest*, cot06000::Result*) override;
    grpc::Status GetMovIndice(grpc::ServerContext*, const cot06000::GetMovIndiceRequest*, cot06000::Result*) override;
    grpc::Status GeraNF(grpc::ServerContext*, const cot06000::GeraNFRequest*, cot06000::GeraNFReply*) override;
    grpc::Status GetHistorico(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status ContingenciaNF(grpc::ServerContext*, const cot06000::ContingenciaNFRequest*, cot06000::Result*) override;
    grpc::Status Ping(grpc::ServerContext*, const cot06000::Empty*, cot06000::Empty*) override;

    // The session token the last call of a method carried (nullopt: none).
    std::optional<std::string> sessionOf(const std::string& method) const;

private:
    void record(const char* method, const google::protobuf::Message& request);
    void wait(const char* method, grpc::ServerContext* ctx) const;
    void answer(const char* method, cot06000::Result* reply);
    Script scriptOf(const char* method) const;

    grpc::Status takeDelta(const char* method, grpc::ServerContext* ctx, const cot06000::DeltaRequest* req,
                           cot06000::Result* reply);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::string lastDelta_;
    std::map<std::string, Script> scripts_;
    mutable std::map<std::string, std::optional<std::string>> sessions_;
};

// The fake service listening on 127.0.0.1 on a free port, with large message limits.
class FakeServer {
public:
    explicit FakeServer(int maxMessageMb = 256);
    ~FakeServer();
    int port() const { return port_; }
    FakeInvoiceService service;

private:
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;
};

// A server of the contract that implements Ping only: every other method is missing.
class PingOnlyServer {
public:
    PingOnlyServer();
    ~PingOnlyServer();
    int port() const { return port_; }

private:
    struct Service : cot06000::RdmInvoice::Service {
        grpc::Status Ping(grpc::ServerContext*, const cot06000::Empty*, cot06000::Empty*) override {
            return grpc::Status::OK;
        }
    } service_;
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;
};

}  // namespace nettest
