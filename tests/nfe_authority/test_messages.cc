/*
 * Builds request XML as strings and signs the parts that need it with libxml2 and xmlsec. The
 * note, event and voiding builders compose an element whose Id carries the key or the number
 * range, then hand it to signPart, which parses, signs and serializes it. Every field must be in
 * place before that call, since a later change inside the signed element no longer matches its
 * digest. Lots and queries are plain concatenation around such results.
 */
#include "tests/nfe_authority/test_messages.h"

#include "tests/nfe_authority/authority.h"
#include "tests/nfe_authority/authority_support.h"
#include "tests/nfe_authority/signature_check.h"
#include "tests/nfe_authority/xml_support.h"
#include "tests/server/nfe_sample.h"

#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include <cstdio>
#include <stdexcept>

namespace standin {
namespace {

// The search resumes after the inserted text. With the default series the replacement equals the
// pattern, and a search from the same place would never end. A pattern that is not found leaves
// the string unchanged, without an error.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

constexpr const char* kConditionOfUse =
    "A Carta de Correção é disciplinada pelo § 1º-A do art. 7º do Convênio "
    "S/N, de 15 de dezembro de 1970 e pode ser "
    "utilizada para regularização de erro ocorrido na emissão de documento "
    "fiscal, desde que o erro não esteja "
    "relacionado com: I - as variáveis que determinam o valor do imposto tais "
    "como: base de cálculo, alíquota, "
    "diferença de preço, quantidade, valor da operação ou da prestação; II - a "
    "correção de dados cadastrais que "
    "implique mudança do remetente ou do destinatário; III - a data de emissão "
    "ou de saída.";

// Searches depth first in document order, through the node's following siblings and their
// children, and returns the first match or null. Only the local name is compared, so the namespace
// plays no part.
xmlNode* findElement(xmlNode* node, const std::string& name) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
        if (xmlNode* inner = findElement(n->children, name)) return inner;
    }
    return nullptr;
}

// An at of 0 stands for the current time. The Id joins type, key and sequence, and the same values
// are repeated as elements, so both must come from the same arguments. The issuing state is read
// from the key's first two digits.
std::string eventXml(const std::string& key, const std::string& cnpj, const std::string& type, int sequence,
                     std::time_t at, const std::string& detail) {
    // Room for two digits and the terminator: sequence 1 is 01 in the Id, while nSeqEvento stays
    // 1.
    char seq[3];
    std::snprintf(seq, sizeof seq, "%02d", sequence);
    return "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"1.00\"><idLote>1</idLote>"
           "<evento versao=\"1.00\"><infEvento Id=\"ID" +
           type + key + seq + "\">" + element("cOrgao", key.substr(0, 2)) + element("tpAmb", "2") +
           element("CNPJ", cnpj) + element("chNFe", key) +
           element("dhEvento", brasiliaTime(at ? at : std::time(nullptr))) + element("tpEvento", type) +
           element("nSeqEvento", std::to_string(sequence)) + element("verEvento", "1.00") +
           "<detEvento versao=\"1.00\">" + detail + "</detEvento></infEvento></evento></envEvento>";
}

}  // namespace

std::string withCheckDigit(const std::string& fortyThree) {
    return fortyThree + std::to_string(accessKeyDigit(fortyThree));
}

std::string signPart(const std::string& xml, const std::string& part, const Signer& signer) {
    initXmlSec();
    XmlDocument doc = parseXml(xml);
    if (!doc) throw std::runtime_error("XML mal formado para assinar");
    xmlNode* target = findElement(xmlDocGetRootElement(doc.get()), part);
    if (!target) throw std::runtime_error("elemento ausente: " + part);
    const std::string id = attribute(target, "Id");
    xmlAttr* idAttr = xmlHasProp(target, reinterpret_cast<const xmlChar*>("Id"));
    // No DTD declares Id as an ID attribute, so libxml2 has to be told. Without this the "#..."
    // reference would not resolve and signing would fail.
    xmlAddID(nullptr, doc.get(), reinterpret_cast<const xmlChar*>(id.c_str()), idAttr);

    xmlNode* signature =
        xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    // Placed beside the signed element, not inside it. It must be in the tree before signing,
    // because the signature is computed and filled in there.
    xmlAddChild(target->parent, signature);
    xmlNode* reference = xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha1Id, nullptr,
                                                         reinterpret_cast<const xmlChar*>(("#" + id).c_str()), nullptr);
    xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId);
    xmlSecTmplReferenceAddTransform(reference, xmlSecTransformInclC14NId);
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
    xmlNode* x509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
    // Adds an empty certificate node, which signing fills from the certificate loaded with the
    // PKCS#12 key.
    xmlSecTmplX509DataAddCertificate(x509);

    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = xmlSecCryptoAppKeyLoad(signer.p12File.c_str(), xmlSecKeyDataFormatPkcs12, signer.password.c_str(),
                                          nullptr, nullptr);
    // A file that cannot be read or a wrong password gives a null key, and signing is then not
    // tried. The result is kept in a variable because the context, which owns the key, is
    // destroyed before the throw.
    const bool signedOk = ctx->signKey && xmlSecDSigCtxSign(ctx, signature) >= 0;
    xmlSecDSigCtxDestroy(ctx);
    if (!signedOk) throw std::runtime_error("não foi possível assinar com " + signer.p12File);
    return serializeNode(doc.get(), xmlDocGetRootElement(doc.get()));
}

SignedNote signedNote(const NoteFields& fields, const Signer& signer) {
    // With no issue time given, the note is dated one minute back.
    const std::time_t issued = fields.issued ? fields.issued : std::time(nullptr) - 60;
    const std::string dhEmi = brasiliaTime(issued);
    // Fixed widths for the key, zero padded, with room for the terminator: series 1 becomes 001
    // and number 55 becomes 000000055. The XML elements below carry the same values without
    // padding.
    char serie[4], nNF[10];
    std::snprintf(serie, sizeof serie, "%03d", fields.series);
    std::snprintf(nNF, sizeof nNF, "%09lld", static_cast<long long>(fields.number));
    // The parts add up to 43 digits: 2 for the state, 4 for year and month, 14 for the CNPJ, 2 for
    // the model, 3 for the series, 9 for the number, 1 for the emission type and 8 for the random
    // code. A dhEmi of 2026-12-18 contributes 2612. A CNPJ or random code of another length would
    // shift everything after it.
    const std::string key = withCheckDigit("35" + dhEmi.substr(2, 2) + dhEmi.substr(5, 2) + fields.cnpj + "55" + serie +
                                           nNF + "1" + fields.randomCode);
    // The server tests' hand-written export note, with this note's identity put in.
    std::string xml(nfetest::kSampleNFe.substr(nfetest::kSampleNFe.find("<NFe")));
    // Each pattern must match the sample text exactly. If the sample changes and a pattern is
    // missed, the old value stays in the note and disagrees with the key.
    xml = replaceAll(xml, std::string(nfetest::kSampleNFeId), "NFe" + key);
    xml = replaceAll(xml, "<cNF>12345678</cNF>", element("cNF", fields.randomCode));
    xml = replaceAll(xml, "<serie>1</serie>", element("serie", std::to_string(fields.series)));
    xml = replaceAll(xml, "<nNF>123</nNF>", element("nNF", std::to_string(fields.number)));
    xml = replaceAll(xml, "<dhEmi>2026-12-18T10:00:00-03:00</dhEmi>", element("dhEmi", dhEmi));
    // Position 43 is the 44th and last digit, the check digit just computed.
    xml = replaceAll(xml, "<cDV>0</cDV>", element("cDV", key.substr(43)));
    xml = replaceAll(xml, "<tpAmb>2</tpAmb>", element("tpAmb", fields.environment));
    xml = replaceAll(xml, "<CNPJ>47352186000101</CNPJ>", element("CNPJ", fields.cnpj));
    xml = replaceAll(xml, "<xNome>Müller Import GmbH</xNome>", element("xNome", fields.recipientName));
    return {key, signPart(xml, "infNFe", signer)};
}

// The signed note goes in as it stands, because parsing or reformatting it here could alter the
// signed content.
std::string authorizationLot(const std::string& signedNfe, bool synchronous, const std::string& lotId) {
    return "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\">" +
           element("idLote", lotId) + element("indSinc", synchronous ? "1" : "0") + signedNfe + "</enviNFe>";
}

std::string receiptQuery(const std::string& receipt, const std::string& environment) {
    return "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\">" +
           element("tpAmb", environment) + element("nRec", receipt) + "</consReciNFe>";
}

std::string keyQuery(const std::string& key, const std::string& environment) {
    return "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\">" +
           element("tpAmb", environment) + element("xServ", "CONSULTAR") + element("chNFe", key) + "</consSitNFe>";
}

std::string statusQuery(const std::string& environment) {
    return "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\">" +
           element("tpAmb", environment) + element("cUF", "35") + element("xServ", "STATUS") + "</consStatServ>";
}

std::string cancellation(const std::string& key, const std::string& protocol, const std::string& justification,
                         const Signer& signer, std::time_t at) {
    const std::string detail =
        element("descEvento", "Cancelamento") + element("nProt", protocol) + element("xJust", justification);
    // The event is issued under the signer's CNPJ, and its sequence is fixed at 1.
    return signPart(eventXml(key, signer.cnpj, "110111", 1, at, detail), "infEvento", signer);
}

std::string correctionLetter(const std::string& key, int sequence, const std::string& text, const Signer& signer) {
    const std::string detail =
        element("descEvento", "Carta de Correção") + element("xCorrecao", text) + element("xCondUso", kConditionOfUse);
    return signPart(eventXml(key, signer.cnpj, "110110", sequence, 0, detail), "infEvento", signer);
}

std::string voidingRequest(const std::string& cnpj, int series, std::int64_t first, std::int64_t last,
                           const Signer& signer) {
    // The two-digit year is the current one in Brasília time, and it goes into both the Id and the
    // ano element.
    const std::string year = brasiliaTime(std::time(nullptr)).substr(2, 2);
    char id[64];
    // Series and numbers are padded here but not in the elements: series 1 with 40 to 42 ends the
    // Id in 55001000000040000000042.
    std::snprintf(id, sizeof id, "ID35%s%s55%03d%09lld%09lld", year.c_str(), cnpj.c_str(), series,
                  static_cast<long long>(first), static_cast<long long>(last));
    const std::string xml =
        "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><infInut Id=\"" +
        std::string(id) + "\">" + element("tpAmb", "2") + element("xServ", "INUTILIZAR") + element("cUF", "35") +
        element("ano", year) + element("CNPJ", cnpj) + element("mod", "55") + element("serie", std::to_string(series)) +
        element("nNFIni", std::to_string(first)) + element("nNFFin", std::to_string(last)) +
        element("xJust", "Numeração pulada por falha do sistema") + "</infInut></inutNFe>";
    return signPart(xml, "infInut", signer);
}

}  // namespace standin
