/*
 * Reads the facts of a signed note out of its XML and judges them against the certificate and the
 * clock before anything is sent. readSentNoteFacts fills the SentNoteFacts that sendRefusal takes,
 * and issueMoment turns the issue time into Unix time for the age checks. A document that is no
 * note throws, while a note that would be refused yields a text.
 */
#include "server/nfe/send_checks.h"

#include "server/nfe/nfe_xml.h"
#include "server/nfe/xml_document.h"

#include <cstdio>
#include <stdexcept>

namespace server::nfe {
namespace {

constexpr std::time_t kClockSlack = std::time_t{5} * 60;
constexpr std::time_t kOldest = std::time_t{30} * 24 * 3600;

// A null parent gives null, so lookups can be nested without a check at each level; text then
// turns the missing node into an empty string.
xmlNode* child(xmlNode* parent, std::string_view name) {
    for (xmlNode* c : elementChildren(parent))
        if (isElement(c, name, kNFeNamespace)) return c;
    return nullptr;
}

std::string text(xmlNode* n) {
    if (!n) return {};
    xmlChar* t = xmlNodeGetContent(n);
    std::string out = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return out;
}

// Uses a fixed UTC-3, whatever the server's zone: 04:25 UTC is shown as 01:25.
std::string brasiliaTime(std::time_t t) {
    t -= std::time_t{3} * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%d/%m/%Y %H:%M", &tm);
    return out;
}

}  // namespace

SentNoteFacts readSentNoteFacts(xmlDoc* signedNFe) {
    xmlNode* nfe = xmlDocGetRootElement(signedNFe);
    // An authorized note, or a lot of one note.
    if (isElement(nfe, "nfeProc", kNFeNamespace) || isElement(nfe, "enviNFe", kNFeNamespace)) nfe = child(nfe, "NFe");
    xmlNode* inf = isElement(nfe, "NFe", kNFeNamespace) ? child(nfe, "infNFe") : nullptr;
    if (!inf) throw std::runtime_error("o XML guardado não é uma NF-e");
    SentNoteFacts f;
    xmlChar* id = xmlGetNoNsProp(inf, reinterpret_cast<const xmlChar*>("Id"));
    const std::string idText = id ? reinterpret_cast<const char*>(id) : "";
    xmlFree(id);
    // The Id is "NFe" followed by the 44 digits of the key, 47 characters in all. Another length
    // leaves the key empty, which is refused below.
    f.accessKey = idText.size() == 47 ? idText.substr(3) : "";
    xmlNode* ide = child(inf, "ide");
    xmlNode* emit = child(inf, "emit");
    // A missing or unknown tpAmb counts as homologation.
    f.tpAmb = text(child(ide, "tpAmb")) == "1" ? 1 : 2;
    f.cUF = std::atoi(text(child(ide, "cUF")).c_str());
    f.tpEmis = std::atoi(text(child(ide, "tpEmis")).c_str());
    f.issueTime = text(child(ide, "dhEmi"));
    f.issuerCnpj = text(child(emit, "CNPJ"));
    f.state = text(child(child(emit, "enderEmit"), "UF"));
    f.municipality = text(child(child(emit, "enderEmit"), "cMun"));
    f.recipientName = text(child(child(inf, "dest"), "xNome"));
    if (f.accessKey.empty() || f.state.empty())
        throw std::runtime_error("o XML guardado não traz a chave ou a UF do emitente");
    return f;
}

std::time_t issueMoment(std::string_view dhEmi) {
    int y, mo, d, h, mi, s, oh, om;
    char sign;
    // All nine conversions must succeed, so a time ending in "Z" instead of an offset gives -1.
    if (std::sscanf(std::string(dhEmi).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &y, &mo, &d, &h, &mi, &s, &sign,
                    &oh, &om) != 9 ||
        (sign != '-' && sign != '+'))
        return -1;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // For "-03:00" the offset is -10800; subtracting it turns 01:25 local time into 04:25 UTC.
    const std::time_t offset = (std::time_t{oh} * 3600 + std::time_t{om} * 60) * (sign == '-' ? -1 : 1);
    return timegm(&tm) - offset;
}

std::string sendRefusal(const SentNoteFacts& note, const Certificate& certificate, std::time_t now) {
    if (!note.production() && note.recipientName != kHomologationRecipient)
        return "Em homologação o nome do destinatário deve ser \"" + std::string(kHomologationRecipient) +
               "\"; a NF-e traz \"" + note.recipientName + "\". Use \"Reenviar\" para refazê-la.";
    try {
        certificate.requireIssuedTo(note.issuerCnpj);
    } catch (const CertificateError& e) {
        return e.what();
    }
    const std::time_t issued = issueMoment(note.issueTime);
    if (issued < 0) return "A data e hora de emissão da NF-e (\"" + note.issueTime + "\") não pôde ser lida.";
    // Both limits are inclusive: a time exactly 5 minutes ahead or exactly 30 days old still
    // passes.
    if (issued > now + kClockSlack)
        return "A data e hora de emissão da NF-e (" + brasiliaTime(issued) +
               ") está no futuro; confira o relógio do servidor.";
    if (issued < now - kOldest)
        return "A NF-e foi emitida em " + brasiliaTime(issued) +
               ", há mais de 30 dias; use \"Reenviar\" para refazê-la com a data de hoje.";
    return {};
}

}  // namespace server::nfe
