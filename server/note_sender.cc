#include "server/note_sender.h"

#include "server/logger.h"
#include "server/nfe/authority_client.h"
#include "server/nfe/certificate.h"
#include "server/nfe/send_checks.h"
#include "server/storage/connection_pool.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace server {
namespace {

using namespace note_state;
using nfe::AuthorityMessage;
using nfe::Delivery;

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string defaultServerName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + ":" + std::to_string(::getpid());
}

bool isDenial(int status) { return status == 110 || status == 205 || status == 301 || status == 302 || status == 303; }
bool isDuplicity(int status) { return status == 204 || status == 539; }
bool isUnavailable(int status) { return status == 108 || status == 109; }
// A note's protocol that settles it: authorized, denied, or rejected (every rejection is
// 2xx and up). Any other code is another message's (135, 102, ...): the note's fate is unknown.
bool settlesTheNote(int status) { return status == 100 || status == 150 || isDenial(status) || status >= 200; }

// Read whole, so that no open statement keeps an old snapshot (SQLite would refuse the
// next write of this connection).
std::string companyOf(Database& db, const std::string& branch) {
    auto st = db.prepare("SELECT CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?");
    st->bindText(1, branch);
    if (!st->step()) throw std::runtime_error("a filial " + branch + " não está cadastrada");
    std::string code(st->columnText(0));
    while (st->step()) {
    }
    return code;
}

std::string noteName(const NoteRef& n) { return "NF " + n.branch + "/" + n.series + "/" + n.number; }

}  // namespace

// A company's certificate and its HTTPS transport, made again when the certificate file changes.
struct NoteSender::Authority {
    std::filesystem::file_time_type loadedFrom{};
    std::shared_ptr<nfe::HttpsTransport> transport;
};

// One pass over one note, its connection and lease held. What a step writes (the lease,
// the call's record, the note's new state) waits in one transaction that is committed
// right before the next call leaves, the uncertainty of a send with it, or at the end of
// the pass: a note costs two commits when it is authorized at once.
class NoteSender::Work {
public:
    Work(NoteSender& sender, Database& db, NoteRef note) : s_(sender), db_(db), ref_(std::move(note)) {}

    // Takes the note and brings it as far as it goes now; nothing when another server holds it.
    void run();

private:
    enum class Next { Continue, Stop };

    bool lease();
    // One call for the note as it is now; false when it should wait for a later pass.
    bool step();
    Next send();
    Next pollReceipt();
    Next consult();
    Next applyProtocol(const nfe::Protocol& p);
    bool authorityUp();
    // `sending`: the request may create the note at the authority, so it is marked
    // uncertain (committed) before it leaves.
    nfe::CallOutcome call(AuthorityMessage m, nfe::WebService service, const nfe::ParsedXml& request,
                          bool sending = false);
    nfe::CallOutcome call(AuthorityMessage m, nfe::WebService service, std::string request);
    // The stored NFe's lot (under a new lot number when `fresh` and the last one was sent),
    // and the facts read from it.
    void useLot(bool fresh);
    std::string url(nfe::WebService service) const;
    void markDown();
    void waitMs(int ms);
    // The connection, with the transaction of the writes open.
    Database& store();
    void commitWrites();

    NoteSender& s_;
    Database& db_;
    NoteRef ref_;
    NoteLife n_;
    std::optional<Transaction> writes_;
    bool relaxedWrites_ = false;  // writes_ need not wait for the disk
    bool answered_ = false;  // a call was made since the last durable commit began
    std::string lotOf_;  // the stored XML lot_ was made of
    nfe::ParsedXml lot_;  // the one note's enviNFe, parsed once a pass
    bool lotSent_ = false;  // a new send needs a new lot number
    nfe::SentNoteFacts facts_;
    std::shared_ptr<nfe::HttpsTransport> transport_;
    int polls_ = 0;
    int sends_ = 0;  // authorization requests in this pass
    // The duplicity the authority answered in this pass (204, 539), settled by the consultation.
    int duplicity_ = 0;
    std::string duplicityReason_;
};

NoteSender::NoteSender(ConnectionPool& pool, SendingSettings settings) : pool_(pool), settings_(std::move(settings)) {
    if (settings_.serverName.empty()) settings_.serverName = defaultServerName();
    try {
        schemas_ = &nfe::AuthoritySchemas::of(settings_.schemaFolder.empty() ? nfe::defaultSchemaFolder()
                                                                             : settings_.schemaFolder);
    } catch (const std::exception& e) {
        schemaProblem_ = e.what();
        logLine(LogLevel::Warning, "NF-e: as notas não serão enviadas ao autorizador: " + schemaProblem_);
    }
}

NoteSender::~NoteSender() { stop(); }

void NoteSender::start() {
    if (!settings_.automatic || worker_.joinable()) return;
    worker_ = std::thread([this] { run(); });
}

void NoteSender::stop() {
    stopping_ = true;
    {
        std::lock_guard lock(wakeLock_);
        woken_ = true;
    }
    wakeUp_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void NoteSender::wake() {
    {
        std::lock_guard lock(wakeLock_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

void NoteSender::run() {
    while (!stopping_) {
        drainOnce();
        std::unique_lock lock(wakeLock_);
        wakeUp_.wait_for(lock, std::chrono::milliseconds(settings_.workerIntervalMs), [this] { return woken_; });
        woken_ = false;
    }
}

void NoteSender::drainOnce() {
    std::vector<NoteRef> notes;
    try {
        auto db = pool_.acquire();
        notes = notesToSend(*db, nowSeconds(), 200);
    } catch (const std::exception& e) {
        logLine(LogLevel::Warning, std::string("NF-e: notas a enviar não puderam ser lidas: ") + e.what());
        return;
    }
    for (const NoteRef& n : notes) {
        if (stopping_) return;
        process(n);
    }
}

void NoteSender::process(const NoteRef& note) {
    if (!schemas_ || stopping_) return;
    try {
        auto db = pool_.acquire();
        Work(*this, *db, note).run();
    } catch (const std::exception& e) {
        logLine(LogLevel::Warning, noteName(note) + ": " + e.what());
    }
}

NoteSender::Authority& NoteSender::authorityFor(const std::string& company) {
    std::lock_guard lock(lock_);
    auto& slot = authorities_[company];
    if (!slot) slot = std::make_unique<Authority>();
    const auto setting = settings_.certificates.find(company);
    std::error_code ec;
    const auto written = setting == settings_.certificates.end()
                             ? std::filesystem::file_time_type{}
                             : std::filesystem::last_write_time(setting->second.file, ec);
    if (!slot->transport || written != slot->loadedFrom) {
        nfe::Certificate certificate = nfe::loadCompanyCertificate(settings_.certificates, company, std::time(nullptr));
        slot->transport =
            std::make_shared<nfe::HttpsTransport>(std::move(certificate),
                                                  nfe::TransportSettings{settings_.caBundle, 10000,
                                                                         settings_.callTimeoutMs, &stopping_});
        slot->loadedFrom = written;
    }
    return *slot;
}

Database& NoteSender::Work::store() {
    if (!writes_) {
        // What a call answered may wait for the disk: lost to a power cut, it leaves the
        // note uncertain (that mark was durable), and the consultation finds it again.
        relaxedWrites_ = answered_;
        writes_.emplace(db_, relaxedWrites_ ? Durability::Relaxed : Durability::Full);
    }
    return db_;
}

void NoteSender::Work::commitWrites() {
    if (!writes_) return;
    writes_->commit();
    writes_.reset();
}

bool NoteSender::Work::lease() {
    const std::int64_t now = nowSeconds();
    return takeNote(store(), ref_, s_.settings_.serverName, now, now + s_.settings_.leaseS);
}

void NoteSender::Work::run() {
    if (!lease()) return;  // another server holds it, or it needs nothing: nothing written
    try {
        for (int steps = 0; steps < 12 && !s_.stopping_; ++steps) {
            std::optional<NoteLife> life = readNoteLife(db_, ref_);
            if (!life) break;
            n_ = std::move(*life);
            if (!step()) break;
            if (!lease()) {
                commitWrites();  // what the last call gave stays; the note is another server's now
                return;
            }
        }
    } catch (const std::exception& e) {
        logLine(LogLevel::Warning, noteName(ref_) + ": " + e.what());
    }
    releaseNote(store(), ref_, s_.settings_.serverName);
    commitWrites();
}

std::shared_ptr<nfe::HttpsTransport> NoteSender::transportFor(const std::string& company) {
    return authorityFor(company).transport;
}

std::string NoteSender::urlFor(const std::string& state, bool production, bool contingency,
                               nfe::WebService service) const {
    return nfe::endpointUrl(nfe::Authorizers::builtIn(), settings_.urls, state, production, contingency, service);
}

bool NoteSender::Work::step() {
    if (n_.state != kPendente && n_.state != kEmProcessamento) return false;
    useLot(false);
    const std::string code = companyOf(db_, n_.ref.branch);
    try {
        transport_ = s_.authorityFor(code).transport;
    } catch (const nfe::CertificateError& e) {
        // Nothing can be sent without the company's certificate; the note waits for it.
        logLine(LogLevel::Warning, noteName(n_.ref) + ": " + e.what());
        return false;
    }
    Next next;
    if (n_.uncertain) next = consult();
    else if (n_.state == kEmProcessamento) next = pollReceipt();
    else next = send();
    return next == Next::Continue;
}

void NoteSender::Work::useLot(bool fresh) {
    if (lot_.doc && lotOf_ == n_.xml && !(fresh && lotSent_)) return;
    static std::atomic<int> lots{0};
    const std::string number = std::to_string(nowSeconds() % 100000000000LL) + std::to_string(lots++ % 10000);
    lot_ = nfe::parseXmlText(nfe::enviNFeXml(n_.xml, number));
    lotOf_ = n_.xml;
    lotSent_ = false;
    facts_ = nfe::readSentNoteFacts(lot_.doc.get());
}

std::string NoteSender::Work::url(nfe::WebService service) const {
    // A note made in contingency is the virtual authorizer's for good, whatever the setting is now.
    return s_.urlFor(facts_.state, facts_.production(), facts_.contingency(), service);
}

nfe::CallOutcome NoteSender::Work::call(AuthorityMessage m, nfe::WebService service, const nfe::ParsedXml& request,
                                        bool sending) {
    nfe::AuthorityClient client(*s_.schemas_, *transport_);
    nfe::CallOutcome out = client.call(m, url(service), request, [&] {
        if (sending) {
            // Uncertain from here on, durably: a server killed or a power cut during the
            // call leaves the consultation due.
            if (relaxedWrites_) commitWrites();
            answered_ = false;
            setUncertain(store(), n_.ref, true);
        }
        commitWrites();
    });
    answered_ = true;
    CallRecord record;
    record.service = std::string(nfe::serviceName(service));
    record.outcome = out.delivery == Delivery::Answered ? 'R' : out.delivery == Delivery::NotSent ? 'N' : 'I';
    if (out.delivery == Delivery::Answered) {
        record.status = out.answer.status;
        record.reason = out.answer.reason;
        record.receipt = out.answer.receipt;
        if (const nfe::Protocol* p = nfe::protocolOf(out.answer, facts_.accessKey)) {
            record.status = p->status;
            record.reason = p->reason;
            record.protocol = p->number;
        }
    } else {
        record.reason = out.problem;
    }
    recordCall(store(), n_.ref, s_.settings_.serverName, record);
    if (out.delivery == Delivery::NotSent || (out.delivery == Delivery::Answered && isUnavailable(out.answer.status)))
        markDown();
    return out;
}

nfe::CallOutcome NoteSender::Work::call(AuthorityMessage m, nfe::WebService service, std::string request) {
    return call(m, service, nfe::parseXmlText(std::move(request)));
}

void NoteSender::Work::markDown() {
    std::lock_guard lock(s_.lock_);
    s_.down_[url(nfe::WebService::StatusServico)] = true;
}

bool NoteSender::Work::authorityUp() {
    const std::string statusUrl = url(nfe::WebService::StatusServico);
    {
        std::lock_guard lock(s_.lock_);
        if (!s_.down_[statusUrl]) return true;
        std::int64_t& last = s_.lastStatus_[statusUrl];
        if (nowSeconds() - last < s_.settings_.statusIntervalS) return false;
        last = nowSeconds();
    }
    const nfe::CallOutcome out =
        call(AuthorityMessage::Status, nfe::WebService::StatusServico, nfe::consStatServXml(facts_.tpAmb, facts_.cUF));
    if (out.delivery != Delivery::Answered || out.answer.status != 107) return false;
    std::lock_guard lock(s_.lock_);
    s_.down_[statusUrl] = false;
    return true;
}

void NoteSender::Work::waitMs(int ms) {
    std::unique_lock lock(s_.wakeLock_);
    s_.wakeUp_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return s_.stopping_.load(); });
}

NoteSender::Work::Next NoteSender::Work::send() {
    // A resend after "not in the base" is the most one pass makes; more wait for the next.
    if (sends_ >= 2) return Next::Stop;
    if (!authorityUp()) return Next::Stop;
    const std::string refusal = nfe::sendRefusal(facts_, transport_->clientCertificate(), std::time(nullptr));
    if (!refusal.empty()) {
        changeState(store(), n_.ref, {kRejeitada, 0, refusal});
        return Next::Stop;
    }
    ++sends_;
    useLot(true);
    lotSent_ = true;
    nfe::CallOutcome out;
    try {
        out = call(AuthorityMessage::Authorization, nfe::WebService::Autorizacao, lot_, true);
    } catch (const nfe::RequestError& e) {
        // The note's own data fails the layout: nothing was sent, the user corrects and resends.
        changeState(store(), n_.ref, {kRejeitada, 0, e.what()});
        return Next::Stop;
    }
    if (out.delivery == Delivery::NotSent) {
        setUncertain(store(), n_.ref, false);
        return Next::Stop;
    }
    if (out.delivery == Delivery::Unknown) return Next::Continue;
    const nfe::AuthorityAnswer& a = out.answer;
    if (a.status == 103) {
        changeState(store(), n_.ref, {kEmProcessamento, a.status, a.reason, a.receipt});
        waitMs(s_.settings_.receiptFirstWaitMs);
        return Next::Continue;
    }
    if (a.status == 104) {
        if (const nfe::Protocol* p = nfe::protocolOf(a, facts_.accessKey)) return applyProtocol(*p);
        return Next::Continue;  // processed, yet no protocol of ours: the consultation tells
    }
    if (isUnavailable(a.status) || a.status == 656) {
        setUncertain(store(), n_.ref, false);
        return Next::Stop;
    }
    if (isDuplicity(a.status)) {
        duplicity_ = a.status;
        duplicityReason_ = a.reason;
        return Next::Continue;
    }
    // Below 200 a lot's code is never a rejection: an answer that fits no lot (100 without
    // a protocol, another service's code) leaves the note uncertain, so the consultation tells.
    if (a.status < 200) return Next::Continue;
    changeState(store(), n_.ref, {kRejeitada, a.status, a.reason});
    return Next::Stop;
}

NoteSender::Work::Next NoteSender::Work::pollReceipt() {
    const nfe::CallOutcome out =
        call(AuthorityMessage::Receipt, nfe::WebService::RetAutorizacao, nfe::consReciNFeXml(facts_.tpAmb, n_.receipt));
    if (out.delivery != Delivery::Answered || isUnavailable(out.answer.status)) return Next::Stop;
    const nfe::AuthorityAnswer& a = out.answer;
    if (a.status == 105) {
        if (++polls_ >= s_.settings_.receiptPolls) return Next::Stop;
        waitMs(s_.settings_.receiptFirstWaitMs << std::min(polls_, 6));
        return Next::Continue;
    }
    if (a.status == 104)
        if (const nfe::Protocol* p = nfe::protocolOf(a, facts_.accessKey)) return applyProtocol(*p);
    // Receipt not found (106) or an answer without our note: ask by the access key.
    setUncertain(store(), n_.ref, true);
    return Next::Continue;
}

NoteSender::Work::Next NoteSender::Work::consult() {
    const nfe::CallOutcome out = call(AuthorityMessage::Consultation, nfe::WebService::ConsultaProtocolo,
                                      nfe::consSitNFeXml(facts_.tpAmb, facts_.accessKey));
    if (out.delivery != Delivery::Answered) return Next::Stop;
    const nfe::AuthorityAnswer& a = out.answer;
    const nfe::Protocol* p = nfe::protocolOf(a, facts_.accessKey);
    if ((a.status == 100 || a.status == 150 || isDenial(a.status)) && p) return applyProtocol(*p);
    if (a.status == 101 || a.status == 151 || a.status == 155) {
        changeState(store(), n_.ref, {kCancelada, a.status, a.reason});
        return Next::Stop;
    }
    if (a.status == 217) {
        // A duplicity while our key is not in the base: another note holds this number
        // (539 names its key). Sending again would only repeat it; the user decides.
        if (duplicity_) {
            changeState(store(), n_.ref, {kRejeitada, duplicity_, duplicityReason_, std::string()});
            return Next::Stop;
        }
        // Not in the authority's base: the note was never received and may be sent again.
        changeState(store(), n_.ref, {kPendente, a.status, a.reason, std::string()});
        return Next::Continue;
    }
    // Anything else (unavailable, a fault of the authority) keeps the consultation due.
    return Next::Stop;
}

NoteSender::Work::Next NoteSender::Work::applyProtocol(const nfe::Protocol& p) {
    if (isDuplicity(p.status)) {
        duplicity_ = p.status;
        duplicityReason_ = p.reason;
        setUncertain(store(), n_.ref, true);
        return Next::Continue;
    }
    if (!settlesTheNote(p.status)) {
        // Left to a later pass's consultation: the one the answer came from, asked again now,
        // would only repeat it.
        setUncertain(store(), n_.ref, true);
        return Next::Stop;
    }
    if (p.status == 100 || p.status == 150 || isDenial(p.status)) {
        // The NFe its lot's schema accepted and the protNFe its answer's schema accepted, each
        // as its bytes under nfeProc: valid against procNFe without validating it a third time.
        const std::string proc = nfe::nfeProcXml(n_.xml, p.xml);
        changeState(store(), n_.ref,
                    {isDenial(p.status) ? kDenegada : kAutorizada, p.status, p.reason, std::string(), p.number,
                     p.receivedAt, proc});
        return Next::Stop;
    }
    changeState(store(), n_.ref, {kRejeitada, p.status, p.reason, std::string()});
    return Next::Stop;
}

}  // namespace server
