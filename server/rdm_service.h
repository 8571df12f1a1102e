// The gRPC service "COT06000.rdmInvoice": takes a storage connection per call, runs the
// method, answers the result (or a call error for GeraNF) and writes one log line. Before
// any method runs, AccessControl admits the call or refuses it (UNAUTHENTICATED,
// PERMISSION_DENIED).
#pragma once

#include "rdm_invoice.grpc.pb.h"
#include "server/access/access_control.h"
#include "server/invoice_methods.h"
#include "server/storage/connection_pool.h"

#include <optional>

namespace server {

// GetInvoice's answer with the list kept as it was read, so that its packet can be sent
// from the parts (listReplyBytes) instead of joined into the message's payload.
struct InvoiceListReply {
    // Returned through gRPC as it stands, this message would carry no list, because the rows are
    // only in the member beside it.
    cot06000::GetInvoiceReply message;  // its payload left empty
    // An absent value differs from a list without rows, so a reader has to test for the value
    // before using it.
    std::optional<InvoiceList> list;  // when the call succeeded
};

// ServerInstance does not register this class with gRPC directly: it hands it to a BudgetedService
// together with the memory budget, and registers that one. The class is final, so a wrapper has to
// hold it by reference instead of deriving from it. gRPC's synchronous server runs calls on many
// threads at once, so one instance serves concurrent calls and its members are shared between
// them.
class RdmInvoiceService final : public cot06000::RdmInvoice::Service {
public:
    // The pool and the access control are kept by reference and must outlive the service; issuing
    // is taken by value and moved in. Leaving issuing out gives a value-initialized NoteIssuing,
    // without the settings and callbacks that ServerInstance supplies.
    RdmInvoiceService(ConnectionPool& pool, AccessControl& access, NoteIssuing issuing = {})
        : pool_(pool), access_(access), issuing_(std::move(issuing)) {}

    grpc::Status GetInvoice(grpc::ServerContext*, const cot06000::GetInvoiceRequest*, cot06000::GetInvoiceReply*) override;
    // Not an override: the generated base class does not know InvoiceListReply, so gRPC never
    // dispatches to this method and it has to be called from C++ code. It takes the same request
    // type as GetInvoice, so requestCost counts the client and branch lists for both in the same
    // way.
    grpc::Status GetInvoiceList(grpc::ServerContext*, const cot06000::GetInvoiceRequest*, InvoiceListReply*);
    grpc::Status GetMax(grpc::ServerContext*, const cot06000::GetMaxRequest*, cot06000::Result*) override;
    grpc::Status GetItens(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetDadosAdi(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    // A DeltaRequest selects the requestCost overload that adds the decoded size of the delta to
    // the parsed copy, not the general one that takes three times the message size.
    grpc::Status SetInvoice(grpc::ServerContext*, const cot06000::DeltaRequest*, cot06000::Result*) override;
    grpc::Status SetItens(grpc::ServerContext*, const cot06000::DeltaRequest*, cot06000::Result*) override;
    grpc::Status SetDadosAdi(grpc::ServerContext*, const cot06000::DeltaRequest*, cot06000::Result*) override;
    grpc::Status GetMovIndice(grpc::ServerContext*, const cot06000::GetMovIndiceRequest*, cot06000::Result*) override;
    grpc::Status GeraNF(grpc::ServerContext*, const cot06000::GeraNFRequest*, cot06000::GeraNFReply*) override;
    grpc::Status GetHistorico(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetXmlNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetEstadoNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetAvisoCertificado(grpc::ServerContext*, const cot06000::FilialKey*, cot06000::Result*) override;
    grpc::Status GetChamadasNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status TransmitirNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status ReenviarNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status CancelarNF(grpc::ServerContext*, const cot06000::CancelarNFRequest*, cot06000::Result*) override;
    grpc::Status CartaCorrecaoNF(grpc::ServerContext*, const cot06000::CartaCorrecaoNFRequest*,
                                 cot06000::Result*) override;
    grpc::Status InutilizarNumerosNF(grpc::ServerContext*, const cot06000::InutilizarNumerosNFRequest*,
                                     cot06000::Result*) override;
    grpc::Status GetEventosNF(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status ContingenciaNF(grpc::ServerContext*, const cot06000::ContingenciaNFRequest*, cot06000::Result*) override;
    grpc::Status Ping(grpc::ServerContext*, const cot06000::Empty*, cot06000::Empty*) override;
    grpc::Status GetInvoiceRow(grpc::ServerContext*, const cot06000::InvoiceKey*, cot06000::Result*) override;
    grpc::Status GetStoreIdentity(grpc::ServerContext*, const cot06000::Empty*, cot06000::Result*) override;
    grpc::Status Login(grpc::ServerContext*, const cot06000::LoginRequest*, cot06000::SessaoReply*) override;
    grpc::Status TrocarSenha(grpc::ServerContext*, const cot06000::TrocarSenhaRequest*, cot06000::SessaoReply*) override;
    grpc::Status Logout(grpc::ServerContext*, const cot06000::Empty*, cot06000::Result*) override;
    grpc::Status GetSessao(grpc::ServerContext*, const cot06000::Empty*, cot06000::SessaoReply*) override;

private:
    // ServerInstance gives this same pool to AccessControl and to NoteSender, so a connection held
    // here is one that they cannot use meanwhile.
    ConnectionPool& pool_;
    // ServerInstance sets the revocation list on this object, when one is configured, before it
    // builds the gRPC server, so the list is in place before the first call arrives.
    AccessControl& access_;
    // The callbacks ServerInstance puts here capture a plain pointer to its NoteSender, and the
    // NoteEvents pointer is not owned either, so both objects must live as long as calls can run.
    NoteIssuing issuing_;
};

}  // namespace server
