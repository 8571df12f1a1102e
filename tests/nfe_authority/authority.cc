/*
 * Answers NF-e web service requests in the role of the tax authority, for tests. A request enters
 * through answer or unavailable, which take the lock and choose a handler by service name, passing
 * 0 or the code to force. The status, receipt and consultation handlers first ask queryRefusal for
 * a general refusal, then apply their own rules against the shared base, and build the reply by
 * joining XML text. Each reply travels with the name of the schema it must satisfy. The free
 * functions supply access key checks, state codes and times.
 */
#include "tests/nfe_authority/authority.h"

#include "tests/nfe_authority/authority_support.h"
#include "tests/nfe_authority/xml_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <set>

namespace standin {

// The text is escaped, so markup passed here would come out as literal characters; nested elements
// are joined by hand, as in protNFe.
std::string element(std::string_view tag, std::string_view text) {
    return "<" + std::string(tag) + ">" + escapeXml(text) + "</" + std::string(tag) + ">";
}

// The first eight digits of a CNPJ identify the company and the rest the branch, so 12345678000195
// and 12345678000276 match. A text shorter than eight characters matches nothing, not even itself.
bool sameCnpjBase(const std::string& a, const std::string& b) {
    return a.size() >= 8 && b.size() >= 8 && a.compare(0, 8, b, 0, 8) == 0;
}

// Modulo 11 with weights 2 to 9 repeating from the right. For "12" the sum is 2*2 + 1*3 = 7, so
// the digit is 11 - 7 = 4. Remainders 0 and 1 would give 11 and 10, which are not single digits,
// and become 0. The input must hold digits alone.
int accessKeyDigit(std::string_view digits) {
    int sum = 0, weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

bool validAccessKey(const std::string& key) {
    // Checked first because accessKeyDigit does arithmetic on the characters and the comparison
    // below reads position 43.
    if (key.size() != 44 || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    return accessKeyDigit(std::string_view(key).substr(0, 43)) == key[43] - '0';
}

// An empty or unknown code falls back to 35, São Paulo, so that a reply to a malformed request
// still carries a real state code.
std::string stateCodeOr35(const std::string& code) {
    static const std::set<std::string> states = {"11", "12", "13", "14", "15", "16", "17", "21", "22",
                                                 "23", "24", "25", "26", "27", "28", "29", "31", "32",
                                                 "33", "35", "41", "42", "43", "50", "51", "52", "53"};
    return states.count(code) ? code : "35";
}

// Every code other than 109 gets the short-term text, 108 among them.
std::string unavailableReason(int code) {
    return code == 109 ? "Serviço Paralisado sem Previsão" : "Serviço Paralisado Momentaneamente (curto prazo)";
}

std::string brasiliaTime(std::time_t t) {
    // Shifting by three hours and formatting as UTC keeps the result independent of the machine's
    // time zone. For t = 0 it is 1969-12-31T21:00:00-03:00.
    const std::time_t local = t - 3L * 3600;
    std::tm tm{};
    gmtime_r(&local, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d-03:00", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::int64_t parseDateTime(const std::string& text) {
    int y, mo, d, h, mi, s, oh, om;
    char sign;
    // The length check rejects trailing text, which sscanf would ignore; nine conversions mean
    // that each part, offset included, was read.
    if (text.size() != 25 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &y, &mo, &d, &h, &mi, &s, &sign, &oh, &om) != 9 ||
        (sign != '-' && sign != '+'))
        return -1;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // The offset is signed and then subtracted: 10:00:00-03:00 has offset -10800, which gives
    // 13:00:00 UTC.
    const std::int64_t offset = (std::int64_t{oh} * 3600 + std::int64_t{om} * 60) * (sign == '-' ? -1 : 1);
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

// The base and the schemas are held by reference and must outlive this object.
Authority::Authority(AuthorityBase& base, const SchemaSet& schemas, AuthorityConfig config)
    : base_(base), schemas_(schemas), config_(std::move(config)) {}

// The lock covers the whole request, since a handler may change the base. The handlers rely on it
// and must not call back into answer or unavailable: the mutex is not recursive.
Answer Authority::answer(const Request& r) {
    std::lock_guard lock(mutex_);
    if (r.service == kStatus) return status(r, 0);
    if (r.service == kAuthorization) return authorization(r, 0);
    if (r.service == kReceipt) return receipt(r, 0);
    if (r.service == kConsultation) return consultation(r, 0);
    if (r.service == kEvent) return event(r, 0);
    if (r.service == kVoiding) return voiding(r, 0);
    return {};
}

// Goes through the same handlers, so that the reply has the shape of the service asked for.
Answer Authority::unavailable(const Request& r, int code) {
    std::lock_guard lock(mutex_);
    if (r.service == kStatus) return status(r, code);
    if (r.service == kAuthorization) return authorization(r, code);
    if (r.service == kReceipt) return receipt(r, code);
    if (r.service == kConsultation) return consultation(r, code);
    if (r.service == kEvent) return event(r, code);
    if (r.service == kVoiding) return voiding(r, code);
    return {};
}

namespace {

// The state code a message names (cUF, or the key's first two digits), else São
// Paulo's.
std::string stateOf(xmlNode* root, std::initializer_list<std::string_view> path) {
    const std::string uf = textAt(root, path);
    return stateCodeOr35(uf.substr(0, 2));
}

}  // namespace

// The order matters: a forced code wins before the message is examined, and the environment is
// read from a message already found valid. An empty result lets the handler go on to its own
// rules.
std::optional<Authority::Status> Authority::queryRefusal(const Request& r, int forced, const char* schema) const {
    if (forced) return Status{std::to_string(forced), unavailableReason(forced)};
    if (!schemas_.problems(schema, r.message).empty()) return Status{"215", "Rejeição: Falha no schema XML"};
    if (textAt(xmlDocGetRootElement(r.message), {"tpAmb"}) != config_.environment)
        return Status{"252", "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    return std::nullopt;
}

Answer Authority::status(const Request& r, int forced) {
    xmlNode* root = xmlDocGetRootElement(r.message);
    const std::string uf = stateOf(root, {"cUF"});
    std::string code = "107", reason = "Serviço em Operação";
    if (const auto refused = queryRefusal(r, forced, "consStatServ_v4.00.xsd")) {
        code = refused->code;
        reason = refused->reason;
    }
    std::string xml =
        "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\">" +
        element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) + element("cStat", code) +
        element("xMotivo", reason) + element("cUF", uf) + element("dhRecbto", brasiliaTime(r.now)) +
        element("tMed", "1") + "</retConsStatServ>";
    return {xml, "retConsStatServ_v4.00.xsd"};
}

Answer Authority::receipt(const Request& r, int forced) {
    xmlNode* root = xmlDocGetRootElement(r.message);
    std::string nRec = textAt(root, {"nRec"});
    std::string code, reason, prots;
    // Taken from the first two digits of the receipt number; a processed lot replaces it with the
    // state on its record.
    std::string uf = stateCodeOr35(nRec.substr(0, 2));
    if (const auto refused = queryRefusal(r, forced, "consReciNFe_v4.00.xsd")) {
        code = refused->code;
        reason = refused->reason;
    } else if (ReceiptRecord* x = base_.receipt(nRec); !x) {
        code = "106";
        reason = "Rejeição: Lote não localizado";
    } else if (x->pendingPolls > 0) {
        // Each poll uses up one pending answer: with pendingPolls at 2, two calls get 105 and the
        // third gets 104 with the results.
        --x->pendingPolls;
        code = "105";
        reason = "Lote em processamento";
    } else {
        code = "104";
        reason = "Lote processado";
        uf = x->stateCode;
        for (const NoteOutcome& n : x->notes) prots += protNFe(n);
    }
    // Done after the lookup, which needs the number as sent. Fifteen zeros stand in for a
    // malformed one so that the reply keeps the required form; the size test also catches an empty
    // text, which all_of accepts.
    if (!std::all_of(nRec.begin(), nRec.end(), [](unsigned char c) { return std::isdigit(c); }) || nRec.size() != 15)
        nRec = "000000000000000";
    std::string xml =
        "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\">" +
        element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) + element("nRec", nRec) +
        element("cStat", code) + element("xMotivo", reason) + element("cUF", uf) +
        element("dhRecbto", brasiliaTime(r.now)) + prots + "</retConsReciNFe>";
    return {xml, "retConsReciNFe_v4.00.xsd"};
}

Answer Authority::consultation(const Request& r, int forced) {
    xmlNode* root = xmlDocGetRootElement(r.message);
    std::string key = textAt(root, {"chNFe"});
    std::string code, reason, prot;
    if (const auto refused = queryRefusal(r, forced, "consSitNFe_v4.00.xsd")) {
        code = refused->code;
        reason = refused->reason;
    } else if (!validAccessKey(key)) {
        code = "236";
        reason = "Rejeição: Chave de Acesso com dígito verificador inválido";
    } else if (const NoteRecord* n = base_.noteByKey(key); !n) {
        code = "217";
        reason = "Rejeição: NF-e não consta na base de dados da SEFAZ";
    } else {
        // A cancelled note answers 101, yet its protocol below still shows the original
        // authorization with 100; the cancellation itself appears among the events.
        code = n->cancelled ? "101" : "100";
        reason = n->cancelled ? "Cancelamento de NF-e homologado" : "Autorizado o uso da NF-e";
        prot = protNFe({n->key, "100", "Autorizado o uso da NF-e", n->protocol, n->received, n->digest});
        // Every event registered for the note, as the authority lists them.
        for (const EventRecord& e : n->events)
            if (!e.eventXml.empty())
                prot += "<procEventoNFe versao=\"1.00\">" + e.eventXml + e.answerXml + "</procEventoNFe>";
    }
    // A malformed key is echoed as zeros, and its state code 00 then becomes 35 in cUF.
    if (key.size() != 44 || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
        key = std::string(44, '0');
    std::string xml =
        "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\">" +
        element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) + element("cStat", code) +
        element("xMotivo", reason) + element("cUF", stateCodeOr35(key.substr(0, 2))) +
        element("dhRecbto", brasiliaTime(r.now)) + element("chNFe", key) + prot + "</retConsSitNFe>";
    return {xml, "retConsSitNFe_v4.00.xsd"};
}

// Shared by receipt and consultation. The layout fixes the order of the elements, and an empty
// protocol or digest is left out instead of being written as an empty element.
std::string Authority::protNFe(const NoteOutcome& n) const {
    std::string inner = element("tpAmb", config_.environment) + element("verAplic", config_.verAplic) +
                        element("chNFe", n.key) + element("dhRecbto", n.received);
    if (!n.protocol.empty()) inner += element("nProt", n.protocol);
    if (!n.digest.empty()) inner += element("digVal", n.digest);
    inner += element("cStat", n.status) + element("xMotivo", n.reason);
    return "<protNFe versao=\"4.00\"><infProt>" + inner + "</infProt></protNFe>";
}

}  // namespace standin
