// Host settings: one INI file in the user's configuration folder, overridden by
// command-line options. Only the host reads them; the module asks the host functions
// (Velmora) instead.
#pragma once

#include "host/host_export.h"
#include "platform/data/field_def.h"
#include "proto/message_limit.h"

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace host {

struct HOST_EXPORT HostSettings {
    // Application server. An empty host means the embedded default: the host starts its
    // own server on loopback and fills serverHost/serverPort once it listens.
    std::string serverHost;
    int serverPort = 0;
    // Other servers on the same store, "HOST:PORT": after a call fails in transport the
    // next one goes to the next of them (host/net TNetConnection).
    std::vector<std::string> failoverServers;
    // Certificate authority (PEM file) that signed the servers' TLS certificates; required
    // for any server not on loopback. serverCaPem holds the file's text once loaded.
    std::string serverCa, serverCaPem;
    // The workstation's certificate and key files ([server] cert, key), presented to a server
    // that requires them; their texts once loaded.
    std::string workstationCert, workstationKey, workstationCertPem, workstationKeyPem;
    int callDeadlineMs = 30000;  // deadline of every server call
    int maxMessageMb = cot06000::kDefaultMaxMessageMb;  // largest message sent or received; the server's default

    // Local (reference) database, opened read only: an SQLite file path, or a PostgreSQL
    // connection string ("postgresql://..." or "host=... dbname=..."). Empty means the
    // embedded demo database in the user's data folder.
    std::string localDatabase;
    // The SQLite file the embedded server stores into; empty with a remote server, whose
    // store the host cannot see.
    std::string serverStore;

    // Processing branch, and the processing date of each branch (a branch without a date
    // processes on today's date). Branch codes are kept in their stored form ("1" is "0001").
    std::string processingBranch;
    std::map<std::string, platform::Date> processingDates;

    // Edit mask of product codes (the platform's mask language): group, subgroup and
    // sequence of the stored ten digits. Empty shows codes as stored.
    std::string productMask = "99.999.99999;0";

    // Folder where screens keep their unsent changes (host/unsent_changes.h); set by the host
    // application to a folder of the user's data folder. Empty: nothing is kept.
    std::string unsentChangesFolder;

    bool embeddedServer() const { return serverHost.empty(); }
    bool localIsPostgres() const;
    // True when the local database is the embedded server's own file (compared as
    // canonical paths), so the server's committed changes are already local.
    bool localIsServerStore() const;
};

// INI file used when no --config option is given: <config folder>/invoice_host.ini.
HOST_EXPORT QString defaultSettingsPath();

// INI layout (a value holding ';' is written in double quotes, as masks do):
//   [server]  host, port, failover (HOST:PORT, HOST:PORT), ca, deadline_ms, max_message_mb
//   [local]  database
//   [processing]  branch                   [processing_dates]  <branch>=dd/MM/yyyy
//   [masks]  product="99.999.99999;0"
// Any other section or key, or a line that is none of these, is refused naming the file and
// line (a settings file that cannot be read never falls back to the embedded server).
// Reads the INI file (a missing file gives the defaults), then applies the options of
// `args` (program name first, as QCoreApplication::arguments()):
//   --config FILE                       INI file to read instead of the default
//   --server HOST:PORT                  application server (no embedded server)
//   --failover HOST:PORT                another server on the same store (repeatable)
//   --server-ca FILE                    certificate authority of the servers' TLS
//   --local-db DB                     local database: SQLite path or PostgreSQL string
//   --branch CODE                       processing branch
//   --processing-date CODE=dd/MM/yyyy   processing date of a branch (repeatable)
//   --product-mask MASK                 product-code mask
//   --deadline-ms N                     deadline of every server call
//   --max-message-mb N                  largest message sent to or received from the server
// Options the host application handles itself (--abrir, --screenshot) are skipped.
// Raises platform::Error with a clear message on a malformed value or option, or an
// unreadable certificate authority file.
HOST_EXPORT HostSettings loadSettings(const QStringList& args);
// The options a user may give, one per line, for --help and for errors.
HOST_EXPORT QString commandLineUsage();
HOST_EXPORT HostSettings loadSettingsFile(const QString& iniPath);
HOST_EXPORT void applyOverrides(HostSettings& settings, const QStringList& args);
// Reads serverCa into serverCaPem and the workstation's certificate and key into their
// texts (nothing without them); raises platform::Error naming the file.
HOST_EXPORT void loadServerCa(HostSettings& settings);

// The settings in force in this process (read by Velmora and the host's components);
// setting them also sets the deadline, message size limit, failover servers and TLS roots
// new server connections start with.
HOST_EXPORT const HostSettings& currentSettings();
HOST_EXPORT void setCurrentSettings(HostSettings settings);

}  // namespace host
