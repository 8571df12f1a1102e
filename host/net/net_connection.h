// Connection to the application server: the remote data module "COT06000.rdmInvoice"
// reached over gRPC, and its server object with the remote methods.
#pragma once

#include "host/net/net_export.h"

#include "host/net/server_result.h"
#include "platform/data/errors.h"
#include "platform/data/field_def.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace grpc {
class Status;
}

namespace host {

class TNetConnection;

// A transport failure or an expired deadline: "Servidor de aplicação indisponível em
// HOST:PORT." followed by the reason in Portuguese; the transport's own detail goes to
// the host's log (host/net/host_log.h), never into the message.
class HOST_NET_EXPORT ServerUnavailable : public platform::Error {
public:
    using platform::Error::Error;
};

// ServerUnavailable of a write (SetInvoice, SetItens, SetDadosAdi, GeraNF) whose request
// may have reached the server: it may have been applied (see ServerResult::outcomeUnknown).
class HOST_NET_EXPORT OutcomeUnknown : public ServerUnavailable {
public:
    using ServerUnavailable::ServerUnavailable;
};

// A call refused for want of a live session (none sent, expired, ended, or its user
// disabled), after the session renewal, if any, did not give a new one. Nothing was done.
class HOST_NET_EXPORT SessionRequired : public platform::Error {
public:
    using platform::Error::Error;
};

// What a login, a password change or GetSessao answered.
struct HOST_NET_EXPORT SessionInfo {
    bool ok = false;
    std::string message;  // for the user when not ok
    std::string token;
    std::string user;
    std::vector<std::string> roles;
    std::vector<std::string> methods;  // the methods this user may call
    bool mustChangePassword = false;  // right password, but TrocarSenha must come first
    bool loginRequired = false;  // false: the server's store has no users
    bool may(std::string_view method) const;
};

// An answer that arrived but could not be decoded (a text in it is not valid UTF-8, say):
// the server is there and offers the method, its answer is unusable.
class HOST_NET_EXPORT InvalidAnswer : public platform::Error {
public:
    using platform::Error::Error;
};

// The server object. Every call is synchronous, bounded by the connection's deadline, and
// requires a connected connection (else ServerUnavailable).
//
// Failed calls: with ThrowException true a transport failure or an expired deadline raises
// ServerUnavailable at once (any other call error platform::Error with the server's text);
// with ThrowException false the result-returning methods answer ok=false with the same
// message, so the failure surfaces through checkResult. GeraNF, which answers no result,
// and Ping always raise. Texts that are not valid UTF-8 raise platform::Error before
// anything is sent. An answer that cannot be decoded raises InvalidAnswer, a message past
// the size limit of either side platform::Error: failures of that call, never
// ServerUnavailable.
//
// Calls may come from several threads at once; Open and Close may not run meanwhile.
class HOST_NET_EXPORT InvoiceServer {
public:
    // The seven filter arguments are passed by reference: they hold what the server
    // returns for them after the call.
    ServerResult GetInvoice(std::string& idGerNf, std::string& listaClie, std::string& idTCliente, std::string& listaFil,
                            std::string& idTFilial, platform::Date& dtVencIni, platform::Date& dtVencFim);
    // The same with values the caller does not keep.
    ServerResult GetInvoice(const std::string& idGerNf, const std::string& listaClie, const std::string& idTCliente,
                            const std::string& listaFil, const std::string& idTFilial, const platform::Date& dtVencIni,
                            const platform::Date& dtVencFim);
    ServerResult GetMax(std::string_view cdFilial);
    ServerResult GetItens(std::string_view cdFilial, std::string_view nrInvoice);
    ServerResult GetDadosAdi(std::string_view cdFilial, std::string_view nrInvoice);
    // The payload is the NF-e XML stored with the invoice's note (UTF-8), not a packet.
    ServerResult GetXmlNF(std::string_view cdFilial, std::string_view nrInvoice);
    // The invoice's note with the tax authority: its state (a packet of one row), the calls
    // made for it (a packet), and a send asked for now (its state afterwards).
    ServerResult GetEstadoNF(std::string_view cdFilial, std::string_view nrInvoice);
    ServerResult GetChamadasNF(std::string_view cdFilial, std::string_view nrInvoice);
    ServerResult TransmitirNF(std::string_view cdFilial, std::string_view nrInvoice);
    // A rejected note made anew from the corrected data and sent (its state afterwards).
    ServerResult ReenviarNF(std::string_view cdFilial, std::string_view nrInvoice);
    // The authorized note's cancellation (answers its state) and next correction letter
    // (answers its events); the voiding of numbers of the branch's series (answers the
    // voiding, one row); the events of every note the invoice had, each registered one's
    // procEventoNFe in DSXMLPROC.
    ServerResult CancelarNF(std::string_view cdFilial, std::string_view nrInvoice, std::string_view justificativa);
    ServerResult CartaCorrecaoNF(std::string_view cdFilial, std::string_view nrInvoice, std::string_view texto);
    ServerResult InutilizarNumerosNF(std::string_view cdFilial, int serie, std::int64_t nrInicial, std::int64_t nrFinal,
                                     std::string_view justificativa);
    ServerResult GetEventosNF(std::string_view cdFilial, std::string_view nrInvoice);
    // The NF-e contingency switched on ("SVC", with its justification and start) or off
    // ("nao") for the notes made from now on; answers its state (one row).
    ServerResult ContingenciaNF(std::string_view contingencia, std::string_view justificativa, std::string_view inicio);
    // The payload is the warning (UTF-8 text) about the NF-e certificate of the branch's
    // company, shown before a note is made; empty when there is none.
    ServerResult GetAvisoCertificado(std::string_view cdFilial);
    ServerResult SetInvoice(std::string_view delta);
    ServerResult SetItens(std::string_view delta);
    ServerResult SetDadosAdi(std::string_view delta);
    // dtVenc is the due date as its field text, "dd/MM/yyyy".
    ServerResult GetMovIndice(std::string_view cdIndice, std::string_view cdTpIndice, std::string_view idPerValor,
                              std::string_view dtVenc);
    // Returns the number of the fiscal note just made; a refusal raises platform::Error with
    // the server's message. vrIndice holds the value the server returns for it.
    // The invoice's history: every stored change of it, a packet with one row per changed
    // column (who, when, which method, record, field, old and new value), oldest first.
    ServerResult GetHistorico(std::string_view cdFilial, std::string_view nrInvoice);
    std::string GeraNF(std::string_view headerData, std::string_view itemData, std::string_view messageData,
                       std::string_view filiProc, platform::Date dataProc, double& vrIndice);
    // Empty round trip; raises ServerUnavailable when the server does not answer in time.
    void Ping();
    // Sessions: these answer the server's refusal in SessionInfo (a transport failure raises
    // ServerUnavailable). Login and TrocarSenha need no session; an ok answer's token is the
    // caller's to keep (setSessionToken or setDefaultSessionToken).
    SessionInfo Login(std::string_view user, std::string_view password);
    SessionInfo TrocarSenha(std::string_view user, std::string_view current, std::string_view next);
    SessionInfo GetSessao();
    void Logout();
    // One invoice's header as stored: a header packet of 0 or 1 row.
    ServerResult GetInvoiceRow(std::string_view cdFilial, std::string_view nrInvoice);
    // The payload names the store the server writes into (see the contract).
    ServerResult GetStoreIdentity();

private:
    friend class TNetConnection;
    explicit InvoiceServer(TNetConnection& owner) : owner_(&owner) {}
    grpc::Status pingStatus();
    TNetConnection* owner_;
};

class HOST_NET_EXPORT TNetConnection {
public:
    static constexpr const char* kServerName = "COT06000.rdmInvoice";
    static constexpr int kDefaultDeadlineMs = 30000;

    TNetConnection();
    ~TNetConnection();
    TNetConnection(const TNetConnection&) = delete;
    TNetConnection& operator=(const TNetConnection&) = delete;

    const std::string& ServerName() const;  // always kServerName

    // A host "unix:/PATH" is a server on a Unix-domain socket of this machine (port unused).
    const std::string& Host() const;
    void setHost(std::string host);
    int Port() const;
    void setPort(int port);
    std::string address() const;  // "HOST:PORT", or "unix:/PATH"

    // Whether transport failures raise at once (true, the default) or are reported through
    // the result, for the caller's result check (false). See InvoiceServer.
    bool ThrowException() const;
    void setThrowException(bool on);

    // TLS: with root certificates (PEM text) set, the channel is encrypted and the server's
    // certificate must be signed by them and name the host. Without them the transport is
    // plain, which is allowed only towards a loopback host (127.0.0.0/8, ::1, localhost).
    const std::string& tlsRootCertificates() const;
    void setTlsRootCertificates(std::string pem);
    // Roots a new connection starts with (the host sets them from its settings).
    static std::string defaultTlsRootCertificates();
    static void setDefaultTlsRootCertificates(std::string pem);
    // The workstation's certificate and its key (PEM texts), presented over TLS to a server
    // that requires workstations to prove who they are; empty: none. Applies from the next
    // connect.
    struct ClientCertificate {
        std::string certificatePem, keyPem;
    };
    const ClientCertificate& tlsClientCertificate() const;
    void setTlsClientCertificate(ClientCertificate certificate);
    static ClientCertificate defaultTlsClientCertificate();
    static void setDefaultTlsClientCertificate(ClientCertificate certificate);

    // Other servers on the same store ("HOST:PORT", [V6]:PORT for an IPv6 literal). After a
    // call fails in transport, the next call goes to the server after the failed one, in the
    // order: the address BeforeConnect sets, then these; Open tries them in that order too.
    // A malformed address raises platform::Error.
    const std::vector<std::string>& failoverAddresses() const;
    void setFailoverAddresses(std::vector<std::string> addresses);
    static std::vector<std::string> defaultFailoverAddresses();
    static void setDefaultFailoverAddresses(std::vector<std::string> addresses);
    // Where the next call goes after a call failed with `status`; empty when nowhere else.
    std::string nextAfterFailure(const grpc::Status& status) const;

    // Deadline of every call, connecting's Ping included, in milliseconds (> 0).
    int deadlineMs() const;
    void setDeadlineMs(int ms);
    // Deadline a new connection starts with (the host sets it from its settings).
    static int defaultDeadlineMs();
    static void setDefaultDeadlineMs(int ms);

    // Largest message sent or received, in MB (1 to 2047); applies from the next connect.
    int maxMessageMb() const;
    void setMaxMessageMb(int mb);
    // Limit a new connection starts with: the same default as the server's (the host sets
    // it from its settings).
    static int defaultMaxMessageMb();
    static void setDefaultMaxMessageMb(int mb);

    // The session every call carries (proto/session_metadata.h): the connection's own when
    // set, else the process's default (the host's logged-in user). Empty: none is sent.
    std::string sessionToken() const;
    void setSessionToken(std::string token);
    static std::string defaultSessionToken();
    static void setDefaultSessionToken(std::string token);
    // Asked, on the calling thread, when a call was refused for want of a live session, with
    // the server's text: true once a new session token is set (the host asks for the password
    // again), and the call is then made once more; false lets SessionRequired raise.
    // Process-wide, like the default session.
    using SessionRenewal = std::function<bool(const std::string& message)>;
    static void setSessionRenewal(SessionRenewal renewal);

    // Run on every connect, before the channel is made; typically sets host and port.
    // A handler that throws ends the connect, which stays disconnected. It runs again before
    // the first call after a transport failure (unavailable, deadline, cancelled): when the
    // address it sets differs, that call goes over a new channel to the new address; when it
    // is the one that failed and failover addresses are set, to the next of them.
    std::function<void(TNetConnection& sender)> BeforeConnect;

    // Connect: runs BeforeConnect, makes the channel and checks that the server answers a
    // Ping within the deadline; raises ServerUnavailable otherwise. A refused first attempt
    // is tried once more on a fresh channel; a server that does not answer gives way to the
    // failover addresses, in order. Connecting an open connection does nothing.
    // Close drops the channel; closing a closed one does nothing.
    void Open();
    void Close();
    bool Connected() const;
    void setConnected(bool on);  // Open() or Close()

    // The server object; its calls raise ServerUnavailable while not connected.
    InvoiceServer& AppServer();

    // Told of every delta a server accepted, on the calling thread, before the result
    // reaches the caller: the method ("SetInvoice", "SetItens", "SetDadosAdi") and the delta
    // sent. Process-wide (the host's local copy follows what any connection sent); a throw
    // from it is logged and swallowed, the send having succeeded.
    using SentDeltaObserver =
        std::function<void(const TNetConnection& sender, std::string_view method, std::string_view delta)>;
    static void setSentDeltaObserver(SentDeltaObserver observer);

    struct Impl;

private:
    friend class InvoiceServer;
    void makeChannel();
    void connectTo(const std::string& host, int port);
    bool tryOpen(std::string& failure);
    // The address after `failed` among BeforeConnect's and the failover ones; empty when
    // there is no other.
    std::string nextAddressAfter(const std::string& failed, const std::string& primary) const;
    std::unique_ptr<Impl> d_;
    InvoiceServer server_;
};

}  // namespace host
