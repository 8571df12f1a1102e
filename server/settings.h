// The server's settings: defaults, then an INI file (--config), then the command line.
//
// INI file, section [server] (keys are also accepted before any section; any other section
// or key is refused, naming the file and line):
//   address = 127.0.0.1      listen address; anything but loopback needs TLS
//   port = 47060             0 picks a free port
//   socket = PATH            listen on this Unix-domain socket instead of address and port:
//                            reached only by this operating-system user (owner-only folder
//                            and socket); the embedded default
//   database = PATH | postgresql://... | host=... dbname=...
//   tls_cert = FILE.pem      server certificate chain
//   tls_key = FILE.pem       its private key
//   log_level = error | warning | info | debug
//   max_message_mb = 512     largest message received or sent (proto/message_limit.h)
//   memory_budget_mb = 2048  memory for the requests in flight, at least 4 × max_message_mb
//                            (the default grows with it): a request that does not fit waits
//   connections = 16         storage connections (calls served at the same time)
//   health_interval_ms = 2000  how often the health service probes the storage
//   stop_grace_s = 30        how long SIGTERM/SIGINT wait for calls in flight
//   tls_ca = FILE.pem        certificate authority --check trusts
//   tls_client_ca = FILE.pem the office CA whose workstation certificates are required
//                            (needed off loopback)
//   tls_crl = FILE.pem       its revocation list of workstation certificates, read again
//                            when it changes
//   nfe_certificate = 01:FILE.p12           a company's NF-e signing certificate (PKCS#12),
//   nfe_certificate_password_file = 01:FILE  and the file whose first line is its password;
//                            one line per company, the company code before the colon
//   nfe_ambiente = homologacao | producao   tpAmb of the NF-e the server issues
//   session_hours = 12       a session's lifetime from its login (a store with users)
//   session_idle_min = 30    a session unused this long ends
//   password_max_days = 0    a password older than this must be changed at login; 0 never
//   nfe_envio = automatico | manual   whether the server sends notes to the authority by itself
//   nfe_ca_bundle = FILE.pem  the CAs the authorities' certificates are checked against
//                            (empty: the system's)
//   nfe_url = AUTORIZADOR:AMBIENTE:SERVICO=URL   a URL in place of the endpoint list's,
//                            e.g. SP:homologacao:NFeAutorizacao=https://...; one per line
//   nfe_schemas = FOLDER     the official schemas (default: scripts/nfe-schemas' cache)
//   nfe_status_interval_s = 60   least time between two status calls to an authority
//   nfe_retry_interval_ms = 30000  how often pending notes are looked for
//   nfe_call_timeout_ms = 60000    a call to the authority, answer included
//   nfe_lease_s = 300        how long a server holds a note it sends (renewed at each step;
//                            a dead server's notes pass to another after it)
//   nfe_contingencia = nao | SVC   notes made from now on are issued in contingency, for
//                            the virtual authorizer of their issuer's state (an operator's
//                            decision, never the server's; notes already made keep theirs);
//                            applied at a start when changed since the last start applied
//                            it (ContingenciaNF switches it in between; the store keeps it)
//   nfe_contingencia_justificativa = TEXT  why (15 to 256 characters; needed with SVC)
//   nfe_contingencia_inicio = 2027-01-03T08:00:00-03:00  since when (needed with SVC)
// Command line: --address, --port, --socket, --db, --config, --tls-cert, --tls-key, --log-level,
// --max-message-mb, --memory-budget-mb, --connections, --health-interval-ms, --stop-grace-s, --tls-ca, --tls-client-ca, --tls-crl,
// --nfe-certificate, --nfe-certificate-password-file, --nfe-ambiente, --nfe-envio, --nfe-ca-bundle,
// --nfe-url, --nfe-schemas, --nfe-status-interval-s, --nfe-retry-interval-ms, --nfe-call-timeout-ms,
// --nfe-lease-s, --nfe-contingencia, --nfe-contingencia-justificativa, --nfe-contingencia-inicio,
// --session-hours, --session-idle-min, --password-max-days, --demo, --create-store, --help,
// and --check ADDRESS
// (asks a running server whether it serves, then exits).
#pragma once

#include "proto/message_limit.h"
#include "server/logger.h"
#include "server/nfe/authorizers.h"
#include "server/nfe/certificate_setting.h"
#include "server/nfe/contingency.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace server {

inline constexpr int kDefaultPort = 47060;

struct ServerSettings {
    std::string address = "127.0.0.1";
    int port = kDefaultPort;
    std::string socketPath;  // a Unix-domain socket in place of address and port
    std::string database;  // empty: defaultDatabasePath()
    std::string tlsCert, tlsKey;
    LogLevel logLevel = LogLevel::Info;
    int maxMessageMb = cot06000::kDefaultMaxMessageMb;  // the clients' default too
    int connections = 16;
    int memoryBudgetMb = 0;  // requests in flight; 0: memoryBudgetMb(s)
    int healthIntervalMs = 2000;
    int stopGraceS = 30;
    std::string tlsCa;  // for --check
    std::string tlsClientCa;  // workstations must present a certificate signed by it
    std::string tlsCrl;  // revoked workstation certificates
    std::string checkAddress;  // --check: ask this server's health, do not serve
    nfe::CompanyCertificates nfeCertificates;  // by company code; --demo adds the demo companies'
    int sessionHours = 12;
    int sessionIdleMin = 30;
    int passwordMaxDays = 0;  // 0: passwords do not expire
    bool nfeProduction = false;  // NF-e in homologation unless the deployment says production
    bool nfeAutomatic = true;  // the worker sends pending notes
    std::string nfeCaBundle, nfeSchemas;
    nfe::EndpointOverrides nfeUrls;
    int nfeStatusIntervalS = 60;
    int nfeRetryIntervalMs = 30000;
    int nfeCallTimeoutMs = 60000;
    int nfeLeaseS = 300;
    nfe::Contingency nfeContingency;  // off unless an operator sets it
    bool demo = false;  // load demo data into an empty store
    bool createStore = false;  // --create-store: a missing or empty SQLite file becomes a new store
    bool help = false;
};

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws SettingsError with a clear message for an unknown option, a bad value or an
// unreadable INI file.
ServerSettings parseSettings(const std::vector<std::string>& args);
void readIniFile(const std::string& path, ServerSettings& s);

inline constexpr int kDefaultMemoryBudgetMb = 2048;

// The memory budget in MB: the one set, else the default or 4 × max_message_mb if more.
int memoryBudgetMb(const ServerSettings& s);

// Refuses settings the server must not run with (non-loopback without TLS, half TLS, a
// socket path the system cannot bind).
void validateSettings(const ServerSettings& s);
bool isLoopbackAddress(const std::string& address);

// $XDG_DATA_HOME/invoice-server/invoice.db, else ~/.local/share/invoice-server/invoice.db;
// the folder is created.
std::string defaultDatabasePath();

std::string usageText();

// A warning when the storage setting carries a password in the clear in a file others may
// read (libpq's password file, ~/.pgpass, is the place for it); empty otherwise.
std::string passwordExposureWarning(const std::vector<std::string>& args, const ServerSettings& s);

}  // namespace server
