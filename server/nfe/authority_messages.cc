/*
 * Writes the XML messages of the NF-e web services and reads the answers into plain structs. Most
 * messages are built as libxml2 trees and serialized; enviNFe and nfeProc are joined as text
 * instead, which leaves the signed note inside them as it was given. The proc... functions pair a
 * signed document with the authority's answer to it. Reading goes from readAnswer down to
 * protocolFrom and listedEvent, and a field that is absent becomes an empty string or 0 rather
 * than an error.
 */
#include "server/nfe/authority_messages.h"

#include "server/nfe/nfe_xml.h"
#include "server/nfe/xml_document.h"

#include <libxml/tree.h>

#include <charconv>

namespace server::nfe {
namespace {

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// doc owns the tree; root and ns point into it and are valid only as long as it lives.
struct Message {
    XmlDocument doc;
    xmlNode* root;
    xmlNs* ns;
};

// xmlNewNs only declares the namespace on the root; xmlSetNs is what puts the root in it. Children
// receive the same m.ns, so the declaration is written once.
Message newMessage(const char* name, const char* version) {
    Message m{XmlDocument(xmlNewDoc(x("1.0"))), nullptr, nullptr};
    m.root = xmlNewNode(nullptr, x(name));
    m.ns = xmlNewNs(m.root, x(kNFeNamespace), nullptr);
    xmlSetNs(m.root, m.ns);
    xmlNewProp(m.root, x("versao"), x(version));
    xmlDocSetRootElement(m.doc.get(), m.root);
    return m;
}

// A text node: xmlNewTextChild escapes what needs escaping.
void add(Message& m, xmlNode* parent, const char* name, std::string_view text) {
    // The copy supplies the terminating zero that a string_view may lack, and libxml2 takes its
    // own copy before the temporary goes.
    xmlNewTextChild(parent, m.ns, x(name), x(std::string(text).c_str()));
}

void copyRoot(xmlNode* parent, xmlDoc* from) {
    // A node belongs to its document, so a deep copy (the 1) is made for the target, and the
    // source can be freed afterwards.
    xmlAddChild(parent, xmlDocCopyNode(xmlDocGetRootElement(from), parent->doc, 1));
}

// The parsed temporary lives until the end of the full expression, that is, until the copy is
// done.
void copyRoot(xmlNode* parent, std::string_view document) { copyRoot(parent, parseXml(document).get()); }

// xmlNodeGetContent allocates its result, which must be freed here; null gives an empty string.
std::string textOf(xmlNode* n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string out = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return out;
}

std::string name(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Compares local names without looking at the namespace; the first match wins, and null means
// there is none.
xmlNode* child(xmlNode* parent, std::string_view wanted) {
    for (xmlNode* c : elementChildren(parent))
        if (name(c) == wanted) return c;
    return nullptr;
}

// A missing element and an empty one look the same to the caller.
std::string childText(xmlNode* parent, std::string_view wanted) {
    xmlNode* c = child(parent, wanted);
    return c ? textOf(c) : std::string();
}

// Text that does not start with a number, or one too large for int, leaves 0: "100" gives 100, ""
// gives 0.
int number(const std::string& text) {
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::string alone(xmlNode* element) { return serializeXml(documentOf(element).get()); }

// protNFe/infProt and retEvento/infEvento carry the same fields under the same names.
Protocol protocolFrom(xmlNode* element) {
    // Any element other than protNFe is read as a retEvento.
    xmlNode* info = child(element, name(element) == "protNFe" ? "infProt" : "infEvento");
    Protocol p;
    p.accessKey = childText(info, "chNFe");
    // The time is the one field whose name differs between the two.
    p.receivedAt = childText(info, name(element) == "protNFe" ? "dhRecbto" : "dhRegEvento");
    p.number = childText(info, "nProt");
    p.status = number(childText(info, "cStat"));
    p.reason = childText(info, "xMotivo");
    p.xml = alone(element);
    return p;
}

// The retEvento names its event; an older answer may leave that to the evento itself.
ListedEvent listedEvent(xmlNode* procEvento) {
    ListedEvent e;
    xmlNode* ret = child(procEvento, "retEvento");
    xmlNode* sent = child(procEvento, "evento");
    xmlNode* retInfo = ret ? child(ret, "infEvento") : nullptr;
    xmlNode* sentInfo = sent ? child(sent, "infEvento") : nullptr;
    // Falls back field by field: when retEvento has tpEvento but no nSeqEvento, the type comes
    // from it and the sequence from the evento.
    const auto field = [&](std::string_view wanted) {
        std::string text = retInfo ? childText(retInfo, wanted) : std::string();
        return text.empty() && sentInfo ? childText(sentInfo, wanted) : text;
    };
    e.type = field("tpEvento");
    e.sequence = number(field("nSeqEvento"));
    // Without a retEvento the registration keeps its default values.
    if (ret) e.registration = protocolFrom(ret);
    return e;
}

}  // namespace

std::string consStatServXml(int tpAmb, int cUF) {
    Message m = newMessage("consStatServ", "4.00");
    add(m, m.root, "tpAmb", std::to_string(tpAmb));
    add(m, m.root, "cUF", std::to_string(cUF));
    add(m, m.root, "xServ", "STATUS");
    return serializeXml(m.doc.get());
}

std::string enviNFeXml(std::string_view signedNFe, std::string_view lot) {
    // An XML declaration may stand only at the start of a document, so it is dropped before the
    // note goes inside enviNFe. The note is not parsed and written again, because its signature
    // covers its content. lot goes in unescaped and must hold no markup characters.
    const std::string_view nfe = withoutDeclaration(signedNFe);
    std::string out;
    out.reserve(nfe.size() + 160);
    out.append("<enviNFe xmlns=\"").append(kNFeNamespace).append("\" versao=\"4.00\"><idLote>");
    out.append(lot).append("</idLote><indSinc>1</indSinc>").append(nfe).append("</enviNFe>");
    return out;
}

std::string consReciNFeXml(int tpAmb, std::string_view receipt) {
    Message m = newMessage("consReciNFe", "4.00");
    add(m, m.root, "tpAmb", std::to_string(tpAmb));
    add(m, m.root, "nRec", receipt);
    return serializeXml(m.doc.get());
}

std::string consSitNFeXml(int tpAmb, std::string_view accessKey) {
    Message m = newMessage("consSitNFe", "4.00");
    add(m, m.root, "tpAmb", std::to_string(tpAmb));
    add(m, m.root, "xServ", "CONSULTAR");
    add(m, m.root, "chNFe", accessKey);
    return serializeXml(m.doc.get());
}

const std::string_view kCorrectionConditionOfUse =
    "A Carta de Correção é disciplinada pelo § 1º-A do art. 7º do Convênio S/N, de 15 de dezembro de 1970 e pode "
    "ser utilizada para regularização de erro ocorrido na emissão de documento fiscal, desde que o erro não esteja "
    "relacionado com: I - as variáveis que determinam o valor do imposto tais como: base de cálculo, alíquota, "
    "diferença de preço, quantidade, valor da operação ou da prestação; II - a correção de dados cadastrais que "
    "implique mudança do remetente ou do destinatário; III - a data de emissão ou de saída.";

namespace {

// Pads with zeros and never cuts: digits(7, 3) is "007", digits(1234, 3) is "1234". The size test
// comes first because width - text.size() is unsigned and would wrap around for a longer text.
std::string digits(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
}

}  // namespace

std::string eventoXml(const EventFields& e) {
    Message m = newMessage("evento", "1.00");
    xmlNode* inf = xmlNewChild(m.root, m.ns, x("infEvento"), nullptr);
    // For type 110111, a key of 44 digits and sequence 1: "ID", "110111", the key, "01", 54
    // characters in all. Here the sequence is padded to two digits, while nSeqEvento below holds a
    // plain "1".
    xmlNewProp(inf, x("Id"), x(("ID" + e.type + e.accessKey + digits(e.sequence, 2)).c_str()));
    // An access key starts with the two-digit code of the issuer's state.
    add(m, inf, "cOrgao", e.accessKey.substr(0, 2));
    add(m, inf, "tpAmb", std::to_string(e.tpAmb));
    add(m, inf, "CNPJ", e.cnpj);
    add(m, inf, "chNFe", e.accessKey);
    add(m, inf, "dhEvento", e.time);
    add(m, inf, "tpEvento", e.type);
    add(m, inf, "nSeqEvento", std::to_string(e.sequence));
    add(m, inf, "verEvento", "1.00");
    xmlNode* detail = xmlNewChild(inf, m.ns, x("detEvento"), nullptr);
    xmlNewProp(detail, x("versao"), x("1.00"));
    // 110111 is the cancellation; every other type is written as a correction, so a new kind of
    // event needs its own branch here.
    if (e.type == "110111") {
        add(m, detail, "descEvento", "Cancelamento");
        add(m, detail, "nProt", e.protocol);
        add(m, detail, "xJust", e.text);
    } else {
        add(m, detail, "descEvento", "Carta de Correção");
        add(m, detail, "xCorrecao", e.text);
        add(m, detail, "xCondUso", kCorrectionConditionOfUse);
    }
    return serializeXml(m.doc.get());
}

// Takes the evento after it was signed: eventoXml writes it without a signature.
std::string envEventoXml(std::string_view signedEvento, std::string_view lot) {
    Message m = newMessage("envEvento", "1.00");
    add(m, m.root, "idLote", lot);
    copyRoot(m.root, signedEvento);
    return serializeXml(m.doc.get());
}

std::string procEventoNFeXml(std::string_view signedEvento, std::string_view retEvento) {
    Message m = newMessage("procEventoNFe", "1.00");
    copyRoot(m.root, signedEvento);
    copyRoot(m.root, retEvento);
    return serializeXml(m.doc.get());
}

std::string inutNFeXml(const VoidingFields& v) {
    Message m = newMessage("inutNFe", "4.00");
    xmlNode* inf = xmlNewChild(m.root, m.ns, x("infInut"), nullptr);
    // State 35, year 24, series 1 and notes 10 to 12 give "ID", "35", "24", the CNPJ, "55", "001",
    // "000000010", "000000012". The elements below repeat these values, with series and numbers
    // unpadded.
    const std::string id = "ID" + digits(v.cUF, 2) + digits(v.year, 2) + v.cnpj + "55" + digits(v.series, 3) +
                           digits(v.first, 9) + digits(v.last, 9);
    xmlNewProp(inf, x("Id"), x(id.c_str()));
    add(m, inf, "tpAmb", std::to_string(v.tpAmb));
    add(m, inf, "xServ", "INUTILIZAR");
    add(m, inf, "cUF", std::to_string(v.cUF));
    // The year must come as two digits already: digits() would leave 2024 as "2024".
    add(m, inf, "ano", digits(v.year, 2));
    add(m, inf, "CNPJ", v.cnpj);
    add(m, inf, "mod", "55");
    add(m, inf, "serie", std::to_string(v.series));
    add(m, inf, "nNFIni", std::to_string(v.first));
    add(m, inf, "nNFFin", std::to_string(v.last));
    add(m, inf, "xJust", v.justification);
    return serializeXml(m.doc.get());
}

std::string procInutNFeXml(std::string_view signedInutNFe, std::string_view retInutNFe) {
    // XML names are case-sensitive: this root has a capital P, unlike procEventoNFe.
    Message m = newMessage("ProcInutNFe", "4.00");
    copyRoot(m.root, signedInutNFe);
    copyRoot(m.root, retInutNFe);
    return serializeXml(m.doc.get());
}

// AuthorityClient::call compares this key with the one in the answer; it is empty when the request
// has no chNFe.
std::string consultedKey(xmlDoc* consSitNFe) { return childText(xmlDocGetRootElement(consSitNFe), "chNFe"); }

AuthorityAnswer readAnswer(xmlDoc* answer) {
    xmlNode* root = xmlDocGetRootElement(answer);
    const std::string answerXml = serializeXml(answer);
    // retInutNFe keeps its fields one level down, in infInut.
    xmlNode* fields = name(root) == "retInutNFe" ? child(root, "infInut") : root;
    AuthorityAnswer a;
    // The status of the answer as a whole; each protNFe or retEvento read below carries its own.
    a.status = number(childText(fields, "cStat"));
    a.reason = childText(fields, "xMotivo");
    a.receivedAt = childText(fields, "dhRecbto");
    a.receipt = childText(fields, "nRec");
    a.accessKey = childText(fields, "chNFe");
    // A receipt inside infRec takes the place of one read at the top level.
    if (xmlNode* inf = child(root, "infRec")) a.receipt = childText(inf, "nRec");
    // A voiding answer has no protocol element, so one is made from its fields, whatever its
    // status. Its key is empty, since a voiding covers a range of numbers and not one note.
    if (name(root) == "retInutNFe")
        a.protocols.push_back({{}, a.receivedAt, childText(fields, "nProt"), a.status, a.reason, answerXml});
    // Looks at direct children only: a retEvento inside a procEventoNFe goes to events through
    // listedEvent, not to protocols.
    for (xmlNode* c : elementChildren(root)) {
        if (name(c) == "protNFe" || name(c) == "retEvento") a.protocols.push_back(protocolFrom(c));
        if (name(c) == "procEventoNFe") a.events.push_back(listedEvent(c));
    }
    a.xml = answerXml;
    return a;
}

// Matches by key alone, whether the protocol came from a protNFe or a retEvento, and returns the
// first. The pointer leads into answer.protocols, so it is valid only while that vector lives
// unchanged; null when no key matches.
const Protocol* protocolOf(const AuthorityAnswer& answer, std::string_view accessKey) {
    for (const Protocol& p : answer.protocols)
        if (p.accessKey == accessKey) return &p;
    return nullptr;
}

std::string nfeProcXml(std::string_view signedNFe, std::string_view protNFe) {
    // Both parts lose their own declaration because the result starts with one; the rest of their
    // text is kept as given.
    const std::string_view nfe = withoutDeclaration(signedNFe), protocol = withoutDeclaration(protNFe);
    std::string out;
    out.reserve(nfe.size() + protocol.size() + 160);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc xmlns=\"").append(kNFeNamespace);
    out.append("\" versao=\"4.00\">").append(nfe).append(protocol).append("</nfeProc>\n");
    return out;
}

}  // namespace server::nfe
