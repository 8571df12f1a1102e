// Events (cancellation 110111, correction letter 110110) and the voiding of
// numbers: each signed, by the issuer, on a note of the base; cancellation
// within its deadline and once; correction letters in sequence up to 20; a
// voided range that no note and no other voiding touches.
#include "tests/nfe_authority/authority.h"

#include "tests/nfe_authority/authority_support.h"
#include "tests/nfe_authority/signature_check.h"
#include "tests/nfe_authority/xml_support.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace standin {
namespace {

constexpr const char* kCancellation = "110111";
constexpr const char* kCorrection = "110110";

// The protocol is filled for a registered event and also for an exact repeat of one; judgeEvent
// writes nProt whenever it is not empty.
struct EventVerdict {
    std::string status, reason, protocol;
};

// The schema of a lot by its first event's type.
std::string eventSchema(xmlNode* root) {
    // Only the first event is read, and the whole lot is then checked against that one schema. An
    // unknown type gives an empty name, which event answers with 215.
    const std::string type = textAt(child(root, "evento"), {"infEvento", "tpEvento"});
    if (type == kCancellation) return "envEventoCancNFe_v1.00.xsd";
    if (type == kCorrection) return "envCCe_v1.00.xsd";
    return {};
}

std::string answerSchema(const std::string& requestSchema) {
    if (requestSchema == "envEventoCancNFe_v1.00.xsd") return "retEnvEventoCancNFe_v1.00.xsd";
    if (requestSchema == "envCCe_v1.00.xsd") return "retEnvCCe_v1.00.xsd";
    return "retEnvEvento_v1.00.xsd";
}

// An empty string passes when n is 0, which is why event tests the lot number for emptiness as
// well.
bool digits(const std::string& s, std::size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string Authority::judgeEvent(const Request& r, xmlNode* evento) {
    xmlNode* inf = child(evento, "infEvento");
    const std::string key = textAt(inf, {"chNFe"}), type = textAt(inf, {"tpEvento"});
    const std::string cnpj = textAt(inf, {"CNPJ"});
    // Throws on text without a number, so it needs the schema check that event makes first.
    const int sequence = std::stoi(textAt(inf, {"nSeqEvento"}));
    EventVerdict v;
    // The checks sit in a lambda so that the first one to fail ends the judging, while the answer
    // below is still built for every outcome.
    auto judge = [&]() -> EventVerdict {
        const SignatureVerdict signature = checkSignature(r.message, evento, inf);
        if (signature.result == SignatureVerdict::Result::WrongForm)
            return {"298", "Rejeição: Assinatura difere do padrão do Sistema", {}};
        if (signature.result == SignatureVerdict::Result::WrongValue)
            return {"297", "Rejeição: Assinatura difere do calculado", {}};
        if (r.clientCnpj.empty()) return {"280", "Rejeição: Certificado Transmissor inválido", {}};
        if (!sameCnpjBase(signature.signerCnpj, cnpj) || !sameCnpjBase(r.clientCnpj, cnpj))
            return {"213",
                    "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do "
                    "Certificado Digital",
                    {}};
        if (textAt(inf, {"tpAmb"}) != config_.environment)
            return {"252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento", {}};
        if (!validAccessKey(key)) return {"236", "Rejeição: Chave de Acesso com dígito verificador inválido", {}};
        const NoteRecord* note = base_.noteByKey(key);
        if (!note) return {"494", "Rejeição: Chave de Acesso inexistente", {}};
        // The certificates were matched to the CNPJ written in the event; this ties that CNPJ to
        // the note's issuer, so an event signed by one company is refused on another's note.
        if (!sameCnpjBase(note->cnpj, cnpj))
            return {"213",
                    "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do "
                    "Certificado Digital",
                    {}};
        // The very same event again carries the first registration's nProt, so a resent
        // event learns its protocol.
        for (const EventRecord& e : note->events)
            if (e.type == type && e.sequence == sequence) return {"573", "Rejeição: Duplicidade de Evento", e.protocol};
        if (type == kCancellation) {
            // A repeat of the same sequence number was caught above; this catches a second
            // cancellation under another number and gives no protocol.
            if (note->cancelled) return {"573", "Rejeição: Duplicidade de Evento", {}};
            if (textAt(inf, {"detEvento", "nProt"}) != note->protocol)
                return {"222", "Rejeição: Protocolo de Autorização de Uso difere do cadastrado", {}};
            // The deadline runs from the authorization, not from the issue date. With cancelHours
            // at 24, an event 86400 seconds later is still in time and one at 86401 is too late.
            if (r.now - note->receivedAt > std::int64_t(config_.cancelHours) * 3600)
                return {"501",
                        "Rejeição: Prazo de Cancelamento Superior ao Previsto na "
                        "Legislação",
                        {}};
        } else {
            if (note->cancelled) return {"580", "Rejeição: O evento exige uma NF-e autorizada", {}};
            int last = 0;
            for (const EventRecord& e : note->events)
                if (e.type == type) last = std::max(last, e.sequence);
            // Letters count up from 1 without gaps: after letters 1 and 2 only 3 is accepted, and
            // 5 is refused. A repeat of 1 or 2 does not get here, as the duplicate test above
            // takes it.
            if (sequence != last + 1)
                return {"594",
                        "Rejeição: O número de sequência do evento informado é maior "
                        "que o permitido",
                        {}};
        }
        // A number is drawn only for an accepted event; the key's first two digits give the state.
        return {"135", "Evento registrado e vinculado a NF-e", base_.nextNumber(key.substr(0, 2), '1')};
    };
    v = judge();
    // Built before the event is stored, because this same text goes into the base as its
    // retEvento.
    std::string out = "<retEvento versao=\"1.00\"><infEvento>" + element("tpAmb", config_.environment) +
                      element("verAplic", config_.verAplic) + element("cOrgao", textAt(inf, {"cOrgao"})) +
                      element("cStat", v.status) + element("xMotivo", v.reason) + element("chNFe", key) +
                      element("tpEvento", type) +
                      element("xEvento", type == kCancellation ? "Cancelamento" : "Carta de Correção") +
                      element("nSeqEvento", std::to_string(sequence)) + element("dhRegEvento", brasiliaTime(r.now));
    if (!v.protocol.empty()) out += element("nProt", v.protocol);
    out += "</infEvento></retEvento>";
    // Registered with what was received and answered, as a consultation lists it later.
    if (v.status == "135")
        base_.addEvent(key, {type, sequence, v.protocol, brasiliaTime(r.now), serializeNode(r.message, evento), out},
                       type == kCancellation);
    return out;
}

Answer Authority::event(const Request& r, int forced) {
    xmlNode* root = xmlDocGetRootElement(r.message);
    const std::string schema = eventSchema(root);
    std::string lot = textAt(root, {"idLote"});
    // Anything but 1 to 15 digits is answered as "0", since the lot number is echoed even when the
    // request fails its schema.
    if (!digits(lot, lot.size()) || lot.empty() || lot.size() > 15) lot = "0";
    std::string organ = textAt(child(root, "evento"), {"infEvento", "cOrgao"});
    if (!digits(organ, 2)) organ = "91";
    std::string code, reason, events;
    if (forced) {
        code = std::to_string(forced);
        reason = unavailableReason(forced);
    } else if (schema.empty() || !schemas_.problems(schema, r.message).empty()) {
        code = "215";
        reason = "Rejeição: Falha no schema XML";
    } else {
        // This status speaks for the lot only. The events carry their own, so a lot whose events
        // were all refused still gets 128.
        code = "128";
        reason = "Lote de Evento Processado";
        // Events are judged in order and an accepted one is stored before the next is looked at,
        // so correction letters 1 and 2 can arrive in the same lot.
        for (xmlNode* e : elementChildren(root))
            if (isElement(e, "evento")) events += judgeEvent(r, e);
    }
    std::string xml =
        "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.00\">" +
        element("idLote", lot) + element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) +
        element("cOrgao", organ) + element("cStat", code) + element("xMotivo", reason) + events + "</retEnvEvento>";
    return {xml, answerSchema(schema)};
}

Answer Authority::voiding(const Request& r, int forced) {
    xmlNode* root = xmlDocGetRootElement(r.message);
    xmlNode* inf = child(root, "infInut");
    const std::string uf = stateCodeOr35(textAt(inf, {"cUF"}));
    std::string code, reason, protocol;
    VoidingRecord v;
    // A forced answer skips validation and leaves this false, so the range is neither parsed nor
    // echoed.
    const bool valid = !forced && schemas_.problems("inutNFe_v4.00.xsd", r.message).empty();
    // std::stoi and std::stoll would throw on missing text, so the numbers are parsed only when
    // the schema accepted them.
    if (valid) {
        v.cnpj = textAt(inf, {"CNPJ"});
        v.environment = textAt(inf, {"tpAmb"});
        v.year = std::stoi(textAt(inf, {"ano"}));
        v.model = std::stoi(textAt(inf, {"mod"}));
        v.series = std::stoi(textAt(inf, {"serie"}));
        v.first = std::stoll(textAt(inf, {"nNFIni"}));
        v.last = std::stoll(textAt(inf, {"nNFFin"}));
    }
    // Returns status and reason; the protocol goes out through the captured variable, as most
    // outcomes have none.
    auto judge = [&]() -> std::pair<std::string, std::string> {
        if (forced) return {std::to_string(forced), unavailableReason(forced)};
        if (!valid) return {"215", "Rejeição: Falha no schema XML"};
        const SignatureVerdict signature = checkSignature(r.message, root, inf);
        if (signature.result == SignatureVerdict::Result::WrongForm)
            return {"298", "Rejeição: Assinatura difere do padrão do Sistema"};
        if (signature.result == SignatureVerdict::Result::WrongValue)
            return {"297", "Rejeição: Assinatura difere do calculado"};
        if (r.clientCnpj.empty()) return {"280", "Rejeição: Certificado Transmissor inválido"};
        if (!sameCnpjBase(signature.signerCnpj, v.cnpj) || !sameCnpjBase(r.clientCnpj, v.cnpj))
            return {"213",
                    "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do "
                    "Certificado Digital"};
        if (v.environment != config_.environment)
            return {"252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
        // Has to come before the loop: a reversed range would skip the loop's body and be accepted
        // without a single number being checked.
        if (v.first > v.last) return {"224", "Rejeição: A faixa inicial é maior que a faixa final"};
        // Numbers are checked one by one, and the first one already taken decides the answer. With
        // 10 to 12 voided in this series, a request for 10 to 12 gets 563, while 8 to 11 passes 8
        // and 9 if they are free and gets 206 at 10. Each step searches the base again, so the
        // time grows with the length of the range.
        for (std::int64_t n = v.first; n <= v.last; ++n) {
            if (const VoidingRecord* done = base_.voidingOf(v.cnpj, v.model, v.series, n, v.environment)) {
                if (done->first == v.first && done->last == v.last) {
                    // The earlier voiding's protocol is handed back, so a request sent again
                    // learns it.
                    protocol = done->protocol;
                    return {"563",
                            "Rejeição: Já existe pedido de Inutilização com a "
                            "mesma faixa de inutilização"};
                }
                return {"206", "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ"};
            }
            if (base_.noteByNumber(v.cnpj, v.model, v.series, n, v.environment))
                return {"241", "Rejeição: Um número da faixa já foi utilizado"};
        }
        // Only now, with every number found free, is a protocol drawn and the range stored.
        v.protocol = base_.nextNumber(uf, '1');
        v.received = brasiliaTime(r.now);
        base_.addVoiding(v);
        protocol = v.protocol;
        return {"102", "Inutilização de número homologado"};
    };
    std::tie(code, reason) = judge();
    std::string body = element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) +
                       element("cStat", code) + element("xMotivo", reason) + element("cUF", uf);
    if (valid) {
        // The sender's own text is echoed rather than the parsed number, which would turn year
        // "05" into "5".
        body += element("ano", textAt(inf, {"ano"})) + element("CNPJ", v.cnpj) + element("mod", textAt(inf, {"mod"})) +
                element("serie", textAt(inf, {"serie"})) + element("nNFIni", textAt(inf, {"nNFIni"})) +
                element("nNFFin", textAt(inf, {"nNFFin"}));
    }
    body += element("dhRecbto", brasiliaTime(r.now));
    // Present for a new voiding (102) and for a repeat of the same range (563).
    if (!protocol.empty()) body += element("nProt", protocol);
    return {
        "<retInutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><infInut>" +
            body + "</infInut></retInutNFe>",
        "retInutNFe_v4.00.xsd"};
}

}  // namespace standin
