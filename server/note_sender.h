// Brings every fiscal note to the tax authority: right after the note is made (wake) and by
// a worker for every note still pending or in processing (after a restart, after the
// authority comes back). A note is taken for a while by one server at a time (note_life),
// so two servers on one store never send it at once.
//
// Each step of a note is one call, its outcome recorded before the next: a send whose
// outcome is unknown (timeout, cut connection, unreadable answer, server killed mid-call)
// is always followed by a consultation by the access key, and a duplicity (204, 539) is
// settled the same way, never with a new number. The authority unavailable (no answer,
// 108, 109) leaves notes pending; the status service is asked before the next send, at
// most once per status interval.
#pragma once

#include "server/nfe/authorizers.h"
#include "server/nfe/certificate_setting.h"
#include "server/note_life.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace server {

class ConnectionPool;
namespace nfe {
class AuthoritySchemas;
class HttpsTransport;
}  // namespace nfe

struct SendingSettings {
    bool automatic = true;  // the worker runs; otherwise notes wait for a command
    std::string caBundle;  // the authorities' CAs; empty: the system's
    nfe::EndpointOverrides urls;
    std::string schemaFolder;  // empty: nfe::defaultSchemaFolder()
    int statusIntervalS = 60;  // least time between two status calls to an authority
    int workerIntervalMs = 30000;
    int leaseS = 300;  // how long a server holds a note it works on
    long callTimeoutMs = 60000;
    int receiptPolls = 5;  // polls of a receipt in one go, then left for the worker
    int receiptFirstWaitMs = 500;  // doubled after each poll
    std::string serverName;  // who holds notes in the store; empty: host:pid
    nfe::CompanyCertificates certificates;
};

class NoteSender {
public:
    NoteSender(ConnectionPool& pool, SendingSettings settings);
    ~NoteSender();
    NoteSender(const NoteSender&) = delete;
    NoteSender& operator=(const NoteSender&) = delete;

    void start();  // the worker, when automatic
    void stop();  // ends the worker and any call in flight (that call is of unknown outcome)
    void wake();  // a note was made: look for it now

    // Takes the note and brings it as far as it goes now; nothing when another server holds it.
    void process(const NoteRef& note);
    // process() for every note to send, once.
    void drainOnce();

    const std::string& serverName() const { return settings_.serverName; }
    const SendingSettings& settings() const { return settings_; }

    // The authority's schemas; null (with the reason in schemaProblem()) when the folder
    // could not be read: nothing can be sent then.
    const nfe::AuthoritySchemas* schemas() const { return schemas_; }
    const std::string& schemaProblem() const { return schemaProblem_; }
    // The HTTPS transport of `company`, its certificate the one that signs its messages too.
    // Throws nfe::CertificateError without a usable certificate.
    std::shared_ptr<nfe::HttpsTransport> transportFor(const std::string& company);
    // The URL of `service` of the authorizer of the issuer's state (its virtual one for a
    // note made in contingency).
    std::string urlFor(const std::string& state, bool production, bool contingency, nfe::WebService service) const;

private:
    struct Authority;
    class Work;
    friend class Work;

    Authority& authorityFor(const std::string& company);
    void run();

    ConnectionPool& pool_;
    SendingSettings settings_;
    const nfe::AuthoritySchemas* schemas_ = nullptr;  // the process's, parsed once
    std::string schemaProblem_;
    std::mutex lock_;  // authorities_, down_, lastStatus_
    std::map<std::string, std::unique_ptr<Authority>> authorities_;  // by company
    std::map<std::string, bool> down_;  // by status URL
    std::map<std::string, std::int64_t> lastStatus_;
    std::atomic<bool> stopping_{false};
    std::mutex wakeLock_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
    std::thread worker_;
};

}  // namespace server
