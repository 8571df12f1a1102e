/*
 * Registers cancellations, correction letters and voided number ranges with the authority. cancel
 * and correct share one path: read the note, take a hold on it, settle earlier events of unknown
 * outcome, check the state again, then sign, reserve and send the new event. voidNumbers works on
 * a range of numbers instead of a note and takes no hold. In all three the signed request is
 * reserved in the database before it is sent, so a lost answer can be cleared up by a later
 * request.
 */
#include "server/note_events.h"

#include "platform/data/text_format.h"
#include "platform/data/utf8.h"
#include "proto/code_form.h"
#include "server/event_store.h"
#include "server/logger.h"
#include "server/nfe/authority_client.h"
#include "server/nfe/certificate.h"
#include "server/nfe/issue_time.h"
#include "server/nfe/layout_text.h"
#include "server/nfe/nfe_signature.h"
#include "server/nfe/note_facts.h"
#include "server/nfe/send_checks.h"
#include "server/nfe/xml_document.h"
#include "server/note_life.h"
#include "server/note_sender.h"
#include "server/packet_rows.h"
#include "server/service_error.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

namespace server {
namespace {

using nfe::AuthorityMessage;
using nfe::Delivery;

constexpr int kMaxLetters = 20;
// Counted from the authorization time in the protocol, not from the issue time.
constexpr std::int64_t kCancelWindowS = std::int64_t{24} * 3600;
// How long a request waits for another one on the same note before it gives up.
constexpr auto kHoldWait = std::chrono::seconds(20);
constexpr std::int64_t kMaxNumber = 999999999;

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The text as the layout takes it (one line, trimmed), between `least` and `most` characters.
std::string checkedText(std::string_view raw, std::size_t least, std::size_t most, const std::string& what) {
    std::string text;
    try {
        // The limits passed here never bind; the length is checked below on the cleaned text, with
        // a message that gives the actual count.
        text = nfe::layoutText(raw, 0, std::numeric_limits<std::size_t>::max(), what);
    } catch (const nfe::LayoutError& e) {
        throw ServiceError(std::string(e.what()) + " Nada foi enviado ao autorizador.");
    }
    // Counts characters, not bytes: "não" is 3 characters but 4 bytes in UTF-8.
    const std::size_t n = platform::utf8CharacterCount(text);
    if (n < least || n > most)
        throw ServiceError(what + " deve ter de " + std::to_string(least) + " a " + std::to_string(most) +
                           " caracteres; tem " + std::to_string(n) + ". Nada foi enviado ao autorizador.");
    return text;
}

std::string noteName(const NoteRef& n) { return std::string(platform::trimmed(n.number)); }

// "2027-01-03T10:00:00-03:00" moved by `seconds`, as "03/01/2027 10:00:00" in its own offset.
std::string localTimeText(std::string_view dh, std::int64_t seconds) {
    // The clock time is handled as if it were UTC, so the server's zone plays no part, and the
    // offset is put back as text. "2027-01-03T10:00:00-03:00" moved by 86400 gives "04/01/2027
    // 10:00:00 (UTC-03:00)". Text that does not read as a time is returned unchanged.
    std::tm tm{};
    if (dh.size() < 19 || !strptime(std::string(dh.substr(0, 19)).c_str(), "%Y-%m-%dT%H:%M:%S", &tm))
        return std::string(dh);
    std::time_t t = timegm(&tm) + seconds;
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%d/%m/%Y %H:%M:%S", &tm);
    return std::string(out) + (dh.size() > 19 ? " (UTC" + std::string(dh.substr(19)) + ")" : "");
}

std::string issuerLocalNow(const std::string& state, const std::string& municipality) {
    try {
        // This overload works out the local time of the issuer's state and municipality; the
        // one-argument issueMoment used in cancel reads a written time instead.
        const nfe::IssueMoment m = nfe::issueMoment(state, municipality, std::chrono::system_clock::now());
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", m.year, m.month, m.day);
        return std::string(date) + "T" + m.time;
    } catch (const nfe::LayoutError& e) {
        throw ServiceError(e.what());
    }
}

// Up to 11 digits of seconds and up to 4 of a counter, so at most 15 digits. The counter tells
// apart lots made by this process in the same second: second 1800000000 with counter 7 gives
// "18000000007".
std::string lotNumber() {
    static std::atomic<int> lots{0};
    return std::to_string(nowSeconds() % 100000000000LL) + std::to_string(lots++ % 10000);
}

// The branch's series is written only when the caller passes a place for it, and untrimmed, as the
// database holds it.
std::string companyOfBranch(Database& db, const std::string& branch, std::string* series = nullptr) {
    auto st = db.prepare("SELECT CDEMPRESA, CDSERIE FROM FILIAL WHERE CDFILIAL = ?");
    st->bindText(1, branch);
    if (!st->step()) throw ServiceError("A filial " + branch + " não está cadastrada.");
    std::string company(st->columnText(0));
    if (series) *series = st->columnText(1);
    while (st->step()) {
    }
    return company;
}

// Must run before an EventSender or an AuthorityClient is used: both paths dereference
// sender.schemas() without a check of their own and rely on the refusal here.
std::shared_ptr<nfe::HttpsTransport> transportOf(NoteSender& sender, const std::string& company) {
    if (!sender.schemas())
        throw ServiceError("O servidor não tem os esquemas da NF-e e não envia nada ao autorizador: " +
                           sender.schemaProblem());
    try {
        return sender.transportFor(company);
    } catch (const nfe::CertificateError& e) {
        throw ServiceError(std::string(e.what()) + " Nada foi enviado ao autorizador.");
    }
}

// One event of a note under way at a time, held as the sender holds a note it sends.
class NoteHold {
public:
    // Tries to take the note every 100 ms for up to kHoldWait. After each failed try the note's
    // state is read again, so a note that is no longer authorized ends the wait at once instead of
    // after 20 seconds.
    NoteHold(Database& db, const NoteRef& note, std::string holder, int leaseS)
        : db_(db), note_(note), holder_(std::move(holder)) {
        const auto until = std::chrono::steady_clock::now() + kHoldWait;
        // The lease end is computed anew on each try, so time spent waiting does not shorten the
        // lease.
        while (!takeNoteForEvent(db_, note_, holder_, nowSeconds(), nowSeconds() + leaseS)) {
            const std::optional<NoteLife> life = readNoteLife(db_, note_);
            if (!life || life->state != note_state::kAutorizada)
                throw ServiceError("A NF-e " + noteName(note_) + " não está autorizada (situação: " +
                                   (life ? life->state : std::string("sem NF-e")) + "); nada foi enviado.");
            if (std::chrono::steady_clock::now() > until)
                throw ServiceError("Outro pedido para a NF-e " + noteName(note_) +
                                   " está em andamento; tente de novo em instantes. Nada foi enviado.");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // An exception leaving a destructor would end the process, so a failed release is only logged.
    ~NoteHold() {
        try {
            releaseNote(db_, note_, holder_);
        } catch (const std::exception& e) {
            logLine(LogLevel::Warning, "NF " + note_.number + ": " + e.what());
        }
    }
    // A copy would release the same hold twice.
    NoteHold(const NoteHold&) = delete;
    NoteHold& operator=(const NoteHold&) = delete;

private:
    Database& db_;
    NoteRef note_;
    std::string holder_;
};

// The counter gives each request its own holder name, so two requests on one server do not pass
// for the same holder. The third call gives the server's name followed by "/evento/3".
std::string holderName(const NoteSender& sender) {
    static std::atomic<long> calls{0};
    return sender.serverName() + "/evento/" + std::to_string(++calls);
}

// The statuses that count as a registration, both in a direct answer and in a consultation's list.
// judge also accepts 573, which listed does not.
bool registers(int status) { return status == 135 || status == 136 || status == 155; }

// Marks only whether an answer came: an event the authority refused is still 'R'.
char outcomeMark(Delivery d) { return d == Delivery::Answered ? 'R' : d == Delivery::NotSent ? 'N' : 'I'; }

// What became of one send of an event.
struct EventOutcome {
    // Unknown is the default on purpose for settle, where an empty outcome stands for an earlier
    // send whose answer was lost.
    enum class Kind { Registered, Refused, NotSent, Unknown } kind = Kind::Unknown;
    EventRegistration registration;  // Registered
    int status = 0;  // Refused
    std::string reason;  // Refused, NotSent, Unknown
};

// Sends the stored event, records the call and stores what it settled.
class EventSender {
public:
    // Keeps references only: the facts, the transport and the caller must outlive this object.
    EventSender(NoteSender& sender, Database& db, const nfe::SentNoteFacts& facts, nfe::HttpsTransport& transport,
                const Caller& caller)
        : sender_(sender), db_(db), facts_(facts), transport_(transport), caller_(caller) {}

    // Makes one call and lets its outcome decide the stored event: registered, it is completed
    // with the protocol; refused or not sent, it is dropped; unknown, it is left as it is, which
    // is how settlePending finds it later. The call itself is recorded for all of these outcomes.
    EventOutcome send(const StoredEvent& e) {
        const AuthorityMessage message =
            e.type == event_type::kCancelamento ? AuthorityMessage::Cancellation : AuthorityMessage::Correction;
        nfe::AuthorityClient client(*sender_.schemas(), transport_);
        nfe::CallOutcome out;
        try {
            out = client.call(message,
                              sender_.urlFor(facts_.state, facts_.production(), facts_.contingency(),
                                             nfe::WebService::RecepcaoEvento),
                              nfe::envEventoXml(e.eventXml, lotNumber()));
        } catch (const nfe::RequestError& err) {
            // The client rejected the request itself, so the event is dropped before the error
            // goes up and does not remain as one of unknown outcome.
            dropEvent(db_, e);
            throw ServiceError(err.what());
        }
        CallRecord record{"NFeRecepcaoEvento", outcomeMark(out.delivery)};
        EventOutcome o = judge(out, e);
        record.status = o.kind == EventOutcome::Kind::Registered ? o.registration.status : o.status;
        record.reason = o.kind == EventOutcome::Kind::Registered ? o.registration.reason : o.reason;
        record.protocol = o.registration.protocol;
        recordCall(db_, e.note, sender_.serverName(), record);
        if (o.kind == EventOutcome::Kind::Registered) registerEvent(db_, e, o.registration, caller_);
        else if (o.kind != EventOutcome::Kind::Unknown) dropEvent(db_, e);
        return o;
    }

    // Sent, and while its outcome is unknown settled by the note's consultation: listed
    // there, its registration is adopted; not listed, it is sent again (once in this call).
    // `sentBefore`: an earlier call left it unknown, so the consultation comes first.
    EventOutcome settle(const StoredEvent& e, bool sentBefore = false) {
        // A first send that ends Unknown leads to a consultation. If the event is listed there,
        // that registration is returned; if not, consult says NotSent and the event goes out
        // again. consult does not drop the event, so its row is still there for the second send.
        // If that one is Unknown too, the result stays Unknown and a later request takes it up.
        EventOutcome o = sentBefore ? EventOutcome{} : send(e);
        if (o.kind != EventOutcome::Kind::Unknown) return o;
        const EventOutcome consulted = consult(e);
        return consulted.kind == EventOutcome::Kind::NotSent ? send(e) : consulted;
    }

private:
    // The note consulted by its access key: the event listed as registered (same type and
    // sequence) is stored with that registration; not listed (NotSent) it never entered;
    // Unknown without an answer that lists the note's events.
    EventOutcome consult(const StoredEvent& e) {
        nfe::AuthorityClient client(*sender_.schemas(), transport_);
        nfe::CallOutcome out;
        try {
            out = client.call(AuthorityMessage::Consultation,
                              sender_.urlFor(facts_.state, facts_.production(), facts_.contingency(),
                                             nfe::WebService::ConsultaProtocolo),
                              nfe::consSitNFeXml(facts_.tpAmb, facts_.accessKey));
        } catch (const nfe::RequestError& err) {
            // The event is not dropped here, since a failed consultation says nothing about
            // whether the earlier send arrived.
            throw ServiceError(err.what());
        }
        CallRecord record{"NFeConsultaProtocolo", outcomeMark(out.delivery)};
        // Starts as Unknown even when the consultation itself was not sent: NotSent from this
        // method is kept for "the authority does not list the event", on which settle sends again.
        EventOutcome o{EventOutcome::Kind::Unknown, {}, 0, out.problem};
        if (out.delivery == Delivery::Answered) {
            const nfe::AuthorityAnswer& a = out.answer;
            record.status = a.status;
            record.reason = a.reason;
            o.reason = "a consulta da NF-e respondeu " + std::to_string(a.status) + " - " + a.reason;
            // With other statuses the list of events proves nothing, so the outcome stays Unknown
            // with the authority's answer as its reason.
            if (listsEvents(a.status)) o = listed(a, e);
            if (o.kind == EventOutcome::Kind::Registered) {
                // The call record then shows the event's registration in place of the
                // consultation's own status.
                record.status = o.registration.status;
                record.reason = o.registration.reason;
                record.protocol = o.registration.protocol;
            }
        }
        recordCall(db_, e.note, sender_.serverName(), record);
        if (o.kind == EventOutcome::Kind::Registered) registerEvent(db_, e, o.registration, caller_);
        return o;
    }

    // The note is in the authority's base (authorized, cancelled): the answer lists every
    // event registered for it.
    static bool listsEvents(int status) {
        return status == 100 || status == 101 || status == 150 || status == 151 || status == 155;
    }

    static EventOutcome listed(const nfe::AuthorityAnswer& a, const StoredEvent& e) {
        for (const nfe::ListedEvent& l : a.events) {
            const nfe::Protocol& p = l.registration;
            // An entry counts only with the same type and sequence, a registering status and a
            // protocol number. A second correction letter is thus not taken as registered because
            // the first one is listed.
            if (l.type != e.type || l.sequence != e.sequence || !registers(p.status) || p.number.empty()) continue;
            EventOutcome o{EventOutcome::Kind::Registered, {}, 0, {}};
            o.registration = {p.status, p.reason, p.number, p.receivedAt, nfe::procEventoNFeXml(e.eventXml, p.xml)};
            return o;
        }
        // Here NotSent means that the event can be sent again without registering it twice.
        return {EventOutcome::Kind::NotSent, {}, 0, "o autorizador não tem o evento"};
    }

    EventOutcome judge(const nfe::CallOutcome& out, const StoredEvent& e) const {
        EventOutcome o;
        // Reads the answer from the outside in: delivery first, then the lot's status, then the
        // protocol of this note's key. Only the last can say that the event is registered.
        if (out.delivery == Delivery::NotSent) return {EventOutcome::Kind::NotSent, {}, 0, out.problem};
        if (out.delivery == Delivery::Unknown) return {EventOutcome::Kind::Unknown, {}, 0, out.problem};
        const nfe::AuthorityAnswer& a = out.answer;
        // The lot was not processed (unavailable, outside its schema): the event never entered.
        if (a.status != 128) return {EventOutcome::Kind::Refused, {}, a.status, a.reason};
        const nfe::Protocol* p = nfe::protocolOf(a, facts_.accessKey);
        // The lot was processed but says nothing of this note, so the event may have been
        // registered. Calling it refused would drop it.
        if (!p) return {EventOutcome::Kind::Unknown, {}, 0, "a resposta do autorizador não traz o evento da NF-e"};
        // 573: the very same event (type and sequence) is registered already: an earlier send
        // of it reached the authority.
        if (registers(p->status) || p->status == 573) {
            o.kind = EventOutcome::Kind::Registered;
            // The stored document joins the event as it was signed with the protocol that came
            // back.
            o.registration = {p->status, p->reason, p->number, p->receivedAt, nfe::procEventoNFeXml(e.eventXml, p->xml)};
            return o;
        }
        return {EventOutcome::Kind::Refused, {}, p->status, p->reason};
    }

    NoteSender& sender_;
    Database& db_;
    const nfe::SentNoteFacts& facts_;
    nfe::HttpsTransport& transport_;
    const Caller& caller_;
};

std::string eventName(std::string_view type) {
    return type == event_type::kCancelamento ? "o cancelamento" : "a carta de correção";
}

// Turns an outcome into the user's message and returns only for Registered. It changes nothing in
// the database; that was done by the time settle returned.
void refuseUnlessRegistered(const EventOutcome& o, const StoredEvent& e) {
    const std::string what = eventName(e.type) + " da NF-e " + noteName(e.note);
    switch (o.kind) {
    case EventOutcome::Kind::Registered: return;
    case EventOutcome::Kind::Refused:
        throw ServiceError("O autorizador recusou " + what + ": " + std::to_string(o.status) + " - " + o.reason + ".");
    case EventOutcome::Kind::NotSent:
        throw ServiceError("O autorizador não foi alcançado; " + what + " não foi enviado (" + o.reason +
                           "). Tente de novo.");
    case EventOutcome::Kind::Unknown:
        throw ServiceError("Não se sabe se o autorizador recebeu " + what + " (" + o.reason +
                           "); o próximo pedido para esta NF-e o confirma antes de qualquer outro.");
    }
}

// The note's events of unknown outcome, settled before a new one.
void settlePending(EventSender& events, Database& db, const NoteRef& note) {
    for (const StoredEvent& e : eventsOf(db, note)) {
        if (e.state != event_state::kEnviado) continue;
        const EventOutcome o = events.settle(e, true);
        // Only an outcome that is still unknown stops the new request. An old event found refused
        // or not sent has been dropped by send, so the new one may go ahead.
        if (o.kind == EventOutcome::Kind::Unknown) refuseUnlessRegistered(o, e);
    }
}

struct HeldNote {
    NoteRef ref;
    NoteLife life;
    nfe::SentNoteFacts facts;
    std::string company;
};

// Reads the note, its company and the facts of its XML, and refuses a note that is not authorized.
// No hold is taken here, so the state can change before NoteHold is made; cancel and correct read
// it again afterwards.
HeldNote heldNote(Database& db, std::string_view cdFilial, std::string_view nrInvoice) {
    const InvoiceNote n = noteOfInvoice(db, cdFilial, nrInvoice);
    HeldNote h{{n.branch, n.series, n.number}, {}, {}, companyOfBranch(db, n.branch)};
    h.life = *readNoteLife(db, h.ref);
    if (h.life.state != note_state::kAutorizada)
        throw ServiceError("A NF-e " + noteName(h.ref) + " não está autorizada (situação: " + h.life.state +
                           "); nada foi enviado ao autorizador.");
    // The parsed document lives only until the end of this statement, which is enough because the
    // facts are strings and numbers of their own.
    h.facts = nfe::readSentNoteFacts(nfe::parseXml(h.life.xml).get());
    return h;
}

}  // namespace

std::string NoteEvents::cancel(Database& db, std::string_view cdFilial, std::string_view nrInvoice,
                               std::string_view justification, const Caller& caller, CallStats& stats) {
    // The text is checked first, so an unusable one costs no database or network work.
    const std::string text = checkedText(justification, 15, 255, "A justificativa do cancelamento");
    HeldNote h = heldNote(db, cdFilial, nrInvoice);
    const auto transport = transportOf(sender_, h.company);
    // Held until the method returns, so the settling, the checks and the sending below all happen
    // under one hold.
    NoteHold hold(db, h.ref, holderName(sender_), sender_.settings().leaseS);
    EventSender events(sender_, db, h.facts, *transport, caller);
    settlePending(events, db, h.ref);
    // Read again under the hold, because settlePending may have just confirmed an earlier
    // cancellation. That counts as success, and no second event is made.
    h.life = *readNoteLife(db, h.ref);
    if (h.life.state == note_state::kCancelada) return noteStatePacket(db, h.ref, stats);
    const std::time_t authorized = nfe::issueMoment(h.life.protocolTime);
    // The last second is still allowed: a note authorized at 10:00:00 can be cancelled up to
    // 10:00:00 the next day. An authorization time that cannot be read gives -1 and is refused
    // too.
    if (authorized < 0 || nowSeconds() > authorized + kCancelWindowS)
        throw ServiceError("O prazo para cancelar a NF-e " + noteName(h.ref) + " terminou: autorizada em " +
                           localTimeText(h.life.protocolTime, 0) + ", podia ser cancelada até " +
                           localTimeText(h.life.protocolTime, kCancelWindowS) +
                           " (24 horas). Nada foi enviado ao autorizador.");

    StoredEvent e;
    e.note = h.ref;
    e.type = event_type::kCancelamento;
    e.sequence = 1;
    e.time = issuerLocalNow(h.facts.state, h.facts.municipality);
    e.text = text;
    // The signature uses the same certificate the transport presents to the authority. The
    // protocol of the authorization goes into the event; a correction letter leaves that field
    // empty.
    e.eventXml = nfe::signEnveloped(nfe::eventoXml({h.facts.tpAmb, h.facts.issuerCnpj, h.facts.accessKey, e.time,
                                                    e.type, e.sequence, h.life.protocol, text}),
                                    "evento", "infEvento", transport->clientCertificate());
    // Reserved before the send: if the answer is lost, the row keeps the signed event for
    // settlePending to check and repeat.
    if (!reserveEvent(db, e))
        throw ServiceError("O cancelamento da NF-e " + noteName(h.ref) + " já foi pedido; nada foi enviado.");
    refuseUnlessRegistered(events.settle(e), e);
    return noteStatePacket(db, h.ref, stats);
}

std::string NoteEvents::correct(Database& db, std::string_view cdFilial, std::string_view nrInvoice,
                                std::string_view correction, const Caller& caller, CallStats& stats) {
    const std::string text = checkedText(correction, 15, 1000, "O texto da carta de correção");
    HeldNote h = heldNote(db, cdFilial, nrInvoice);
    const auto transport = transportOf(sender_, h.company);
    NoteHold hold(db, h.ref, holderName(sender_), sender_.settings().leaseS);
    EventSender events(sender_, db, h.facts, *transport, caller);
    settlePending(events, db, h.ref);
    // The note may have been cancelled by a pending event settled on the line above.
    if (readNoteLife(db, h.ref)->state != note_state::kAutorizada)
        throw ServiceError("A NF-e " + noteName(h.ref) + " foi cancelada; não aceita carta de correção.");
    // Taken under the hold and after settlePending, so the number follows the outcomes just
    // settled.
    const int sequence = nextEventSequence(db, h.ref, event_type::kCartaCorrecao);
    // Sequence 20 is accepted and 21 is refused.
    if (sequence > kMaxLetters)
        throw ServiceError("A NF-e " + noteName(h.ref) + " já tem " + std::to_string(kMaxLetters) +
                           " cartas de correção, o máximo permitido; nada foi enviado ao autorizador.");

    StoredEvent e;
    e.note = h.ref;
    e.type = event_type::kCartaCorrecao;
    e.sequence = sequence;
    e.time = issuerLocalNow(h.facts.state, h.facts.municipality);
    e.text = text;
    e.eventXml = nfe::signEnveloped(
        nfe::eventoXml({h.facts.tpAmb, h.facts.issuerCnpj, h.facts.accessKey, e.time, e.type, e.sequence, {}, text}),
        "evento", "infEvento", transport->clientCertificate());
    if (!reserveEvent(db, e))
        throw ServiceError("Outra carta de correção da NF-e " + noteName(h.ref) +
                           " tomou a mesma sequência; tente de novo. Nada foi enviado.");
    refuseUnlessRegistered(events.settle(e), e);
    return getEventosNF(db, cdFilial, nrInvoice, stats);
}

namespace {

// Expects an outcome that is not Unknown; voidNumbers has already thrown for that one. Not sent
// gives status 0 and voided false, with the transport's problem as the reason.
VoidingAnswer judgeVoiding(const nfe::CallOutcome& out, const std::string& request) {
    VoidingAnswer a;
    if (out.delivery == Delivery::NotSent) {
        a.reason = out.problem;
        return a;
    }
    const nfe::AuthorityAnswer& r = out.answer;
    a.status = r.status;
    a.reason = r.reason;
    a.protocol = r.protocols.empty() ? std::string() : r.protocols.front().number;
    a.receivedAt = r.receivedAt;
    // 563: this very range was voided before (an earlier send of it reached the authority).
    a.voided = r.status == 102 || (r.status == 563 && !a.protocol.empty());
    // The stored proof joins the request as it was signed with the answer, so it is made only for
    // a range that counts as voided.
    if (a.voided) a.procXml = nfe::procInutNFeXml(request, r.xml);
    return a;
}

}  // namespace

std::string NoteEvents::voidNumbers(Database& db, std::string_view cdFilial, int series, std::int64_t first,
                                    std::int64_t last, std::string_view justification, const Caller& caller,
                                    CallStats& stats) {
    const std::string text = checkedText(justification, 15, 255, "A justificativa da inutilização");
    // A single number is a valid range: first and last may be equal.
    if (first < 1 || last > kMaxNumber || first > last)
        throw ServiceError(
            "A faixa a inutilizar deve ir de um número inicial a um final, de 1 a 999.999.999, o "
            "inicial até o final; nada foi inutilizado.");
    const std::string branch = branchCode(cdFilial);
    std::string branchSeries;
    const std::string company = companyOfBranch(db, branch, &branchSeries);
    const std::string_view stored = platform::trimmed(branchSeries);
    // The checks run in this order so that std::stoi gets one to three digits and can neither
    // throw nor overflow. A stored "001" equals series 1.
    if (!rdm::isAllDigits(stored) || stored.empty() || stored.size() > 3 || std::stoi(std::string(stored)) != series)
        throw ServiceError("A série " + std::to_string(series) + " não é a série de Notas Fiscais da filial " + branch +
                           " (" + std::string(stored) + "); nada foi inutilizado.");
    const nfe::Issuer issuer = readIssuer(db, company);
    const auto transport = transportOf(sender_, company);

    StoredVoiding v{branch, branchSeries, first, last};
    // The stored signed request is sent again, so the justification given in this call is not
    // used. A new request with another time or text would no longer be the one the authority may
    // already have.
    if (std::optional<StoredVoiding> earlier = readVoiding(db, branch, branchSeries, first, last);
        earlier && earlier->state == voiding_state::kEnviada) {
        v = *earlier;  // unknown outcome: sent again exactly as it was
    } else {
        v.requestedAt = issuerLocalNow(issuer.address.state, issuer.address.municipalityCode);
        v.justification = text;
        nfe::VoidingFields f;
        // The environment comes from the server's setting here, as there is no note to read it
        // from; events take it from the note's own XML.
        f.tpAmb = production_ ? 1 : 2;
        f.cUF = ibgeStateCode(issuer.address.state);
        // The last two digits of the year: "2027-01-03T..." gives 27.
        f.year = std::stoi(v.requestedAt.substr(2, 2));
        f.cnpj = nfe::digitsOf(issuer.cnpj);
        f.series = series;
        f.first = first;
        f.last = last;
        f.justification = text;
        v.requestXml = nfe::signEnveloped(nfe::inutNFeXml(f), "inutNFe", "infInut", transport->clientCertificate());
        // Stored before it is sent, so that a repeated request for the same range finds it above.
        v = reserveVoiding(db, std::move(v), caller);
    }
    nfe::AuthorityClient client(*sender_.schemas(), *transport);
    const std::string url = sender_.urlFor(issuer.address.state, production_, false, nfe::WebService::Inutilizacao);
    nfe::CallOutcome out;
    // Sends at most twice, the second time only when the first outcome is unknown. The bytes are
    // the same, so if the first send did arrive, judgeVoiding can take the authority's 563 as
    // voided.
    for (int sends = 0; sends < 2 && (sends == 0 || out.delivery == Delivery::Unknown); ++sends) {
        try {
            out = client.call(AuthorityMessage::Voiding, url, v.requestXml);
        } catch (const nfe::RequestError& err) {
            // The request itself was rejected, so the reservation is settled as not voided instead
            // of remaining as one of unknown outcome.
            settleVoiding(db, v, {false, 0, err.what()}, caller);
            throw ServiceError(err.what());
        }
    }
    const std::string range =
        "números " + std::to_string(first) + " a " + std::to_string(last) + " da série " + std::to_string(series);
    // Thrown without settling the voiding, so the reserved request remains and a repeated call for
    // this range sends it again.
    if (out.delivery == Delivery::Unknown)
        throw ServiceError("Não se sabe se o autorizador recebeu a inutilização dos " + range + " (" + out.problem +
                           "); pedir de novo a mesma faixa a confirma.");
    const VoidingAnswer a = judgeVoiding(out, v.requestXml);
    // Settled before the check below, so a refusal or an unreached authority is stored as well as
    // reported.
    settleVoiding(db, v, a, caller);
    if (!a.voided)
        throw ServiceError(out.delivery == Delivery::NotSent
                               ? "O autorizador não foi alcançado; a inutilização dos " + range + " não foi enviada (" +
                                     a.reason + "). Tente de novo."
                               : "O autorizador recusou a inutilização dos " + range + ": " + std::to_string(a.status) +
                                     " - " + a.reason + ".");
    return voidingPacket(db, branch, branchSeries, first, last, stats);
}

}  // namespace server
