/*
 * Adds an enveloped XML signature to a libxml2 tree and checks one already there, leaving digests
 * and RSA to xmlsec. Signing finds the element that carries an Id, registers that Id, appends an
 * empty Signature template and has xmlsec fill it in. Checking finds the same element, compares
 * the signature's shape and certificate text with what is expected, and only then lets xmlsec
 * compute. Both depend on a one-time library start and on a per-thread string with the cause of
 * the last xmlsec failure, which is cleared just before the call it reports on.
 */
#include "server/nfe/nfe_signature.h"

#include "server/nfe/xml_document.h"

#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace server::nfe {
namespace {

constexpr std::string_view kNFeNs = "http://www.portalfiscal.inf.br/nfe";
// appendTemplate hands data() of this view to libxml2 as a C string; that works because the view
// spans a whole literal, which ends in a zero byte.
constexpr std::string_view kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The last xmlsec message of this thread, for the error raised after a failed call.
thread_local std::string lastXmlSecMessage;

// Keeps the first message (the cause) of a failed call; later ones only say it failed.
void recordXmlSecError(const char*, int, const char* func, const char* object, const char* subject, int reason,
                       const char* msg) {
    // A text already present is taken as the cause, so signing and checking clear the string
    // first; otherwise the message of an earlier call on this thread would be reported.
    if (!lastXmlSecMessage.empty()) return;
    const char* reasonText = nullptr;
    // The message table ends at the first null message, and the loop also stops once the code has
    // been found.
    for (xmlSecSize i = 0; xmlSecErrorsGetMsg(i) && !reasonText; ++i)
        if (xmlSecErrorsGetCode(i) == reason) reasonText = xmlSecErrorsGetMsg(i);
    lastXmlSecMessage = std::string(func ? func : "?");
    for (const char* part : {object, subject, reasonText, msg})
        if (part && *part) lastXmlSecMessage += std::string(" ") + part;
}

// Starts libxml2 and xmlsec once per process, whichever thread comes first. The failure text is
// static, so after a failed start every later call throws the same error and the start is not
// tried again.
void initXmlSec() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        xmlInitParser();
        // The chain stops at the first step that fails and keeps its name, since each step needs
        // the one before it.
        if (xmlSecInit() < 0) failure = "xmlSecInit";
        else if (xmlSecCheckVersion() != 1) failure = "versão da biblioteca xmlsec";
        else if (xmlSecCryptoAppInit(nullptr) < 0) failure = "xmlSecCryptoAppInit";
        else if (xmlSecCryptoInit() < 0) failure = "xmlSecCryptoInit";
        xmlSecErrorsSetCallback(recordXmlSecError);
        xmlSecBase64SetDefaultLineSize(0);  // digest and signature values on one line
    });
    if (!failure.empty())
        throw SignatureError("A biblioteca de assinatura XML não pôde ser iniciada (" + failure + ").");
}

struct DsigContextFree {
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
using DsigContext = std::unique_ptr<xmlSecDSigCtx, DsigContextFree>;

// The context owns the key it is given.
DsigContext contextWithKey(EVP_PKEY* key) {
    DsigContext ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) throw SignatureError("Não foi possível preparar a assinatura XML.");
    // xmlsec's key data takes over one reference to the key. This extra one is for it, so the
    // caller still holds, and must still free, its own.
    EVP_PKEY_up_ref(key);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(key);
    if (!data) {
        // Nothing was adopted, so the reference added above is still held here and has to be
        // released.
        EVP_PKEY_free(key);
        throw SignatureError("A chave do certificado não pôde ser usada na assinatura XML.");
    }
    xmlSecKeyPtr k = xmlSecKeyCreate();
    if (!k || xmlSecKeySetValue(k, data) < 0) {
        // Until xmlSecKeySetValue succeeds the key data does not belong to `k`, so the two are
        // destroyed separately.
        xmlSecKeyDataDestroy(data);
        if (k) xmlSecKeyDestroy(k);
        throw SignatureError("A chave do certificado não pôde ser usada na assinatura XML.");
    }
    ctx->signKey = k;
    // Only references of the form "#Id" are followed: a URI naming a file or a network address
    // makes xmlsec fail instead of fetching it.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    return ctx;
}

// The parent that receives the Signature and its child that gets signed. findPart uses the same
// fields for other documents, so `nfe` may be an evento and `infNFe` its infEvento. The pointers
// belong to the document and last no longer than it does.
struct SignedParts {
    xmlNode* nfe = nullptr;
    xmlNode* infNFe = nullptr;
    std::string id;
};

// NFe with exactly one infNFe that has an Id; for a check, also the NFe of an authorized
// note's nfeProc.
SignedParts findParts(xmlDoc* doc, bool inNFeProc = false) {
    SignedParts p;
    p.nfe = xmlDocGetRootElement(doc);
    // Only the first element inside nfeProc is considered; if that is something other than NFe,
    // the test below refuses the document.
    if (inNFeProc && isElement(p.nfe, "nfeProc", kNFeNs)) {
        const auto children = elementChildren(p.nfe);
        p.nfe = children.empty() ? nullptr : children.front();
    }
    if (!isElement(p.nfe, "NFe", kNFeNs))
        throw SignatureError("O XML não é uma NF-e: o elemento raiz deve ser NFe no espaço de nomes da NF-e.");
    for (xmlNode* c : elementChildren(p.nfe)) {
        if (!isElement(c, "infNFe", kNFeNs)) continue;
        // The signature names a single Id, so a second infNFe would leave part of the note outside
        // it.
        if (p.infNFe) throw SignatureError("A NF-e tem mais de um infNFe.");
        p.infNFe = c;
    }
    if (!p.infNFe) throw SignatureError("A NF-e não tem o elemento infNFe.");
    // libxml2 returns an allocated copy that must go back through xmlFree. An absent attribute
    // gives null and leaves `id` empty, so it ends in the same error as an empty Id.
    xmlChar* id = xmlGetNoNsProp(p.infNFe, x("Id"));
    if (id) p.id = reinterpret_cast<const char*>(id);
    xmlFree(id);
    if (p.id.empty()) throw SignatureError("O infNFe da NF-e não tem o atributo Id.");
    return p;
}

// The one `part` child of the document's root `root`, with its Id (an event's infEvento, a
// voiding's infInut).
SignedParts findPart(xmlDoc* doc, std::string_view root, std::string_view part) {
    SignedParts p;
    p.nfe = xmlDocGetRootElement(doc);
    if (!isElement(p.nfe, root, kNFeNs))
        throw SignatureError("O XML a assinar não tem " + std::string(root) + " como elemento raiz.");
    for (xmlNode* c : elementChildren(p.nfe)) {
        if (!isElement(c, part, kNFeNs)) continue;
        if (p.infNFe) throw SignatureError("O " + std::string(root) + " tem mais de um " + std::string(part) + ".");
        p.infNFe = c;
    }
    if (!p.infNFe) throw SignatureError("O " + std::string(root) + " não tem o elemento " + std::string(part) + ".");
    xmlChar* id = xmlGetNoNsProp(p.infNFe, x("Id"));
    if (id) p.id = reinterpret_cast<const char*>(id);
    xmlFree(id);
    if (p.id.empty()) throw SignatureError("O " + std::string(part) + " não tem o atributo Id.");
    return p;
}

// The Reference's URI "#Id" finds infNFe through the document's ID table (no DTD says so).
void registerId(xmlDoc* doc, const SignedParts& p) {
    xmlAttr* attr = xmlHasNsProp(p.infNFe, x("Id"), nullptr);
    xmlAttr* known = xmlGetID(doc, x(p.id.c_str()));
    // The table already points to this very attribute, as when the document was registered before,
    // so there is nothing to add.
    if (known == attr) return;
    // Here `known` is another attribute with the same value, and "#Id" would lead xmlsec to that
    // element instead of this one.
    if (known || !xmlAddID(nullptr, doc, x(p.id.c_str()), attr))
        throw SignatureError("O Id " + p.id + " do infNFe se repete no documento.");
}

// Looks at the direct children, where appendTemplate puts the Signature. Signing wants this list
// empty; the check wants exactly one entry.
std::vector<xmlNode*> signaturesOf(xmlNode* nfe) {
    std::vector<xmlNode*> out;
    for (xmlNode* c : elementChildren(nfe))
        if (isElement(c, "Signature", kDsigNs)) out.push_back(c);
    return out;
}

xmlNode* addChild(xmlNode* parent, xmlNs* ns, const char* name, const char* algorithm = nullptr) {
    xmlNode* n = xmlNewChild(parent, ns, x(name), nullptr);
    if (algorithm) xmlNewProp(n, x("Algorithm"), x(algorithm));
    return n;
}

// The Signature template with empty DigestValue and SignatureValue for xmlsec to fill.
xmlNode* appendTemplate(const SignedParts& p, const Certificate& certificate) {
    xmlNode* sig = xmlNewChild(p.nfe, nullptr, x("Signature"), nullptr);
    // A namespace declaration needs a node to sit on, so the Signature is created first, in its
    // parent's namespace, and moved to the signature namespace by the next call.
    xmlNs* ds = xmlNewNs(sig, x(kDsigNs.data()), nullptr);
    xmlSetNs(sig, ds);
    xmlNode* info = addChild(sig, ds, "SignedInfo");
    addChild(info, ds, "CanonicalizationMethod", kC14N);
    addChild(info, ds, "SignatureMethod", kRsaSha1);
    xmlNode* ref = addChild(info, ds, "Reference");
    xmlNewProp(ref, x("URI"), x(("#" + p.id).c_str()));
    xmlNode* transforms = addChild(ref, ds, "Transforms");
    // The order of the two transforms, like that of the elements around them, is the one
    // shapeProblem demands; change both functions together.
    addChild(transforms, ds, "Transform", kEnveloped);
    addChild(transforms, ds, "Transform", kC14N);
    addChild(ref, ds, "DigestMethod", kSha1);
    addChild(ref, ds, "DigestValue");
    addChild(sig, ds, "SignatureValue");
    xmlNode* keyInfo = addChild(sig, ds, "KeyInfo");
    xmlNode* data = addChild(keyInfo, ds, "X509Data");
    // The certificate is written here because xmlsec is given a bare key, which brings no
    // certificate to fill this element with.
    xmlNewTextChild(data, ds, x("X509Certificate"), x(certificate.derBase64().c_str()));
    return sig;
}

// An absent attribute and an empty one both give "", which differs from every value shapeProblem
// compares with.
std::string attribute(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetNoNsProp(n, x(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

// Base64 may be folded over several lines; without blanks "MIIC" and "abcd" on two lines equal
// "MIICabcd".
std::string textWithoutSpaces(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    std::erase_if(out, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    return out;
}

// True when the nodes are exactly these names, in this order, in the signature namespace.
// Comparing sizes first also keeps nodes[i] in range.
bool elementsAre(const std::vector<xmlNode*>& nodes, std::initializer_list<const char*> names) {
    if (nodes.size() != names.size()) return false;
    std::size_t i = 0;
    for (const char* name : names)
        if (!isElement(nodes[i++], name, kDsigNs)) return false;
    return true;
}

// The one shape the layout allows: anything else (another algorithm, another reference,
// an added transform) is refused before any cryptography runs.
std::string shapeProblem(xmlNode* sig, const std::string& id) {
    // Returns an empty text for the right shape. Each count is tested before the indexes that rely
    // on it, and callers then index down to X509Certificate without testing again.
    const auto parts = elementChildren(sig);
    if (!elementsAre(parts, {"SignedInfo", "SignatureValue", "KeyInfo"}))
        return "a assinatura não tem SignedInfo, SignatureValue e KeyInfo, nessa ordem";
    const auto info = elementChildren(parts[0]);
    if (!elementsAre(info, {"CanonicalizationMethod", "SignatureMethod", "Reference"}))
        return "o SignedInfo da assinatura deve ter um só Reference";
    if (attribute(info[0], "Algorithm") != kC14N) return "o método de canonicalização não é o C14N 1.0";
    if (attribute(info[1], "Algorithm") != kRsaSha1) return "o método de assinatura não é RSA-SHA1";
    // Ties the signature to the infNFe that was found; without this, a correct signature over some
    // other element would be accepted for the note.
    if (attribute(info[2], "URI") != "#" + id) return "a assinatura não se refere ao infNFe " + id;
    const auto ref = elementChildren(info[2]);
    if (!elementsAre(ref, {"Transforms", "DigestMethod", "DigestValue"}))
        return "o Reference da assinatura está incompleto";
    const auto transforms = elementChildren(ref[0]);
    // A Transform with child elements is refused too, since parameters could change what gets
    // digested.
    if (!elementsAre(transforms, {"Transform", "Transform"}) || attribute(transforms[0], "Algorithm") != kEnveloped ||
        attribute(transforms[1], "Algorithm") != kC14N || !elementChildren(transforms[0]).empty() ||
        !elementChildren(transforms[1]).empty())
        return "as transformações da assinatura não são enveloped-signature e C14N";
    if (attribute(ref[1], "Algorithm") != kSha1) return "o método de resumo não é SHA-1";
    const auto keyInfo = elementChildren(parts[2]);
    // Exactly one certificate is allowed, so a KeyInfo that carries a whole chain is refused.
    if (!elementsAre(keyInfo, {"X509Data"}) || !elementsAre(elementChildren(keyInfo[0]), {"X509Certificate"}))
        return "o KeyInfo da assinatura não traz o certificado (X509Data/X509Certificate)";
    return {};
}

// After a failed check, tells altered content from a wrong signature value: true when the digest
// of each processed reference matched. No reference at all counts as a mismatch.
bool referencesMatch(xmlSecDSigCtx* ctx) {
    const xmlSecSize n = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
    for (xmlSecSize i = 0; i < n; ++i) {
        auto* ref = static_cast<xmlSecDSigReferenceCtx*>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
        if (!ref || ref->status != xmlSecDSigStatusSucceeded) return false;
    }
    return n > 0;
}

SignatureCheck invalid(std::string problem) {
    // Messages from SignatureError may end in a period; dropping it avoids two at the end of the
    // sentence.
    if (!problem.empty() && problem.back() == '.') problem.pop_back();
    return {false, "Assinatura da NF-e inválida: " + problem + "."};
}

}  // namespace

namespace {

void signParts(xmlDoc* doc, const SignedParts& p, const Certificate& certificate) {
    initXmlSec();
    // This test and the next come before the tree is touched, so a refusal here leaves the
    // document as it was.
    if (!certificate.privateKey()) throw SignatureError("O certificado não tem a chave privada: não assina.");
    if (!signaturesOf(p.nfe).empty()) throw SignatureError("O documento já está assinado.");
    // Must precede the xmlsec call, which resolves the Reference's URI through the ID table.
    registerId(doc, p);
    xmlNode* sig = appendTemplate(p, certificate);
    DsigContext ctx = contextWithKey(certificate.privateKey());
    lastXmlSecMessage.clear();
    if (xmlSecDSigCtxSign(ctx.get(), sig) < 0) {
        // Takes the half-filled template out again, so that the document does not look signed.
        // Unlinking comes first because xmlFreeNode does not detach the node from its parent.
        xmlUnlinkNode(sig);
        xmlFreeNode(sig);
        throw SignatureError("Não foi possível assinar o documento (" + lastXmlSecMessage + ").");
    }
}

XmlDocument parseToSign(std::string_view xml) {
    try {
        return parseXml(xml);
    } catch (const std::runtime_error& e) {
        throw SignatureError(std::string("O documento a assinar não é um XML válido: ") + e.what() + ".");
    }
}

}  // namespace

void signInfNFe(xmlDoc* doc, const Certificate& certificate) {
    initXmlSec();
    // findParts is called without the nfeProc option, so a note already wrapped in nfeProc is
    // refused for signing.
    signParts(doc, findParts(doc), certificate);
}

std::string signEnveloped(std::string_view xml, std::string_view root, std::string_view part,
                          const Certificate& certificate) {
    initXmlSec();
    XmlDocument doc = parseToSign(xml);
    signParts(doc.get(), findPart(doc.get(), root, part), certificate);
    return serializeXml(doc.get());
}

std::string signInfNFe(std::string_view nfeXml, const Certificate& certificate) {
    XmlDocument doc = parseToSign(nfeXml);
    signInfNFe(doc.get(), certificate);
    return serializeXml(doc.get());
}

SignatureCheck verifyNFeSignature(std::string_view signedXml, const Certificate& certificate) {
    try {
        initXmlSec();
        XmlDocument doc = parseXml(signedXml);
        const SignedParts p = findParts(doc.get(), true);
        const auto signatures = signaturesOf(p.nfe);
        if (signatures.empty()) return invalid("a NF-e não está assinada");
        if (signatures.size() > 1) return invalid("a NF-e tem mais de uma assinatura");
        xmlNode* sig = signatures.front();
        if (std::string problem = shapeProblem(sig, p.id); !problem.empty()) return invalid(problem);
        // KeyInfo is the third child of Signature, then X509Data, then X509Certificate;
        // shapeProblem has just proved that each exists.
        xmlNode* x509 = elementChildren(elementChildren(elementChildren(sig)[2])[0])[0];
        if (textWithoutSpaces(x509) != certificate.derBase64())
            return invalid("o certificado da assinatura não é o certificado esperado");
        registerId(doc.get(), p);

        // Verification uses the key of the expected certificate, never one read from the document.
        // X509_get_pubkey returns a new reference, and contextWithKey takes its own, so this one
        // is freed on both paths below.
        EVP_PKEY* publicKey = X509_get_pubkey(certificate.x509());
        if (!publicKey) return invalid("o certificado não tem chave pública");
        DsigContext ctx;
        try {
            ctx = contextWithKey(publicKey);
        } catch (...) {
            EVP_PKEY_free(publicKey);
            throw;
        }
        EVP_PKEY_free(publicKey);
        lastXmlSecMessage.clear();
        // A negative result means the signature could not be processed; one that merely does not
        // match returns normally and shows in the context's status.
        if (xmlSecDSigCtxVerify(ctx.get(), sig) < 0)
            return invalid("não foi possível processar a assinatura (" + lastXmlSecMessage + ")");
        if (ctx->status == xmlSecDSigStatusSucceeded) return {true, {}};
        if (!referencesMatch(ctx.get())) return invalid("o conteúdo do infNFe foi alterado depois de assinado");
        return invalid("o valor da assinatura não confere com o certificado");
    } catch (const std::exception& e) {
        // Errors of the library itself end here as well, so the caller gets them as an invalid
        // signature with that text as the reason.
        return invalid(e.what());
    }
}

std::string signingCertificateBase64(std::string_view signedXml) {
    XmlDocument doc;
    try {
        doc = parseXml(signedXml);
    } catch (const std::runtime_error& e) {
        throw SignatureError(std::string("o arquivo não é um XML válido: ") + e.what());
    }
    // Only the structure is examined from here on. The certificate returned is the one the
    // signature names; whether the signature holds is for verifyNFeSignature to say.
    const SignedParts p = findParts(doc.get());
    const auto signatures = signaturesOf(p.nfe);
    if (signatures.empty()) throw SignatureError("a NF-e não está assinada");
    if (signatures.size() > 1) throw SignatureError("a NF-e tem mais de uma assinatura");
    if (std::string problem = shapeProblem(signatures.front(), p.id); !problem.empty()) throw SignatureError(problem);
    return textWithoutSpaces(elementChildren(elementChildren(elementChildren(signatures.front())[2])[0])[0]);
}

}  // namespace server::nfe
