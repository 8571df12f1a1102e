/*
 * Checks an enveloped XML signature in two stages. The shape comes first: the Signature as last
 * child, an Id on the signed part, a single Reference to that Id and a certificate that can be
 * parsed. Only then does xmlsec verify the digest and the value with the certificate's key. A bad
 * shape, or a signature xmlsec cannot process, gives WrongForm; one it processes but finds not
 * matching gives WrongValue.
 */
#include "tests/nfe_authority/signature_check.h"

#include "tests/nfe_authority/certificate_cnpj.h"
#include "tests/nfe_authority/xml_support.h"

#include <libxml/valid.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <mutex>
#include <stdexcept>

namespace standin {
namespace {

using Result = SignatureVerdict::Result;

}  // namespace

void initXmlSec() {
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so the next caller tries the start
    // again.
    std::call_once(once, [] {
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec não pôde ser iniciada");
        xmlSecErrorsDefaultCallbackEnableOutput(0);
    });
}

namespace {

SignatureVerdict wrongForm(std::string problem) { return {Result::WrongForm, std::move(problem), {}}; }

// The certificate of KeyInfo/X509Data/X509Certificate, DER.
std::string keyInfoCertificate(xmlNode* signature) {
    xmlNode* keyInfo = child(signature, "KeyInfo", kDsigNs);
    xmlNode* data = child(keyInfo, "X509Data", kDsigNs);
    xmlNode* cert = child(data, "X509Certificate", kDsigNs);
    if (!cert) return {};
    xmlChar* text = xmlNodeGetContent(cert);
    std::string base64 = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    // Four base64 characters decode to at most three bytes, so a buffer as long as the text is
    // enough: 1000 characters need at most 750 bytes. The real length then trims it.
    std::string der(base64.size(), '\0');
    xmlSecSize n = 0;
    if (xmlSecBase64Decode_ex(reinterpret_cast<const xmlChar*>(base64.c_str()),
                              reinterpret_cast<xmlSecByte*>(der.data()), der.size(), &n) < 0 ||
        n == 0)
        return {};
    der.resize(n);
    return der;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};

}  // namespace

SignatureVerdict checkSignature(xmlDoc* doc, xmlNode* signedElement, xmlNode* part) {
    initXmlSec();
    const std::vector<xmlNode*> children = elementChildren(signedElement);
    if (children.empty() || !isElement(children.back(), "Signature", kDsigNs)) return wrongForm("assinatura ausente");
    xmlNode* signature = children.back();
    const std::string id = attribute(part, "Id");
    if (id.empty()) return wrongForm("parte assinada sem Id");
    xmlNode* signedInfo = child(signature, "SignedInfo", kDsigNs);
    const std::vector<xmlNode*> references = [&] {
        std::vector<xmlNode*> r;
        for (xmlNode* c : elementChildren(signedInfo))
            if (isElement(c, "Reference", kDsigNs)) r.push_back(c);
        return r;
    }();
    // With Id "X1" the URI must be exactly "#X1"; an empty URI, which means the whole document, is
    // refused.
    if (references.size() != 1 || attribute(references[0], "URI") != "#" + id)
        return wrongForm("a assinatura não referencia #" + id);

    const std::string der = keyInfoCertificate(signature);
    // d2i_X509 moves the pointer it is given past the bytes it read, so it gets this copy.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, X509Free> cert(der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return wrongForm("certificado ausente em KeyInfo");
    // This is a reference of its own, to be released apart from the certificate. Ownership passes
    // on from here: the adopt call gives it to `data`, `data` goes into `secKey`, and `secKey` to
    // the context, whose destruction frees them all.
    EVP_PKEY* key = X509_get_pubkey(cert.get());
    if (!key) return wrongForm("certificado sem chave pública");

    // The Id must be known as an ID for the reference to resolve.
    xmlAttr* idAttr = xmlHasProp(part, reinterpret_cast<const xmlChar*>("Id"));
    // Looked up first because registering an ID the document already knows fails; a second check
    // of the same document finds it in place.
    if (!xmlGetID(doc, idAttr->children->content)) xmlAddID(nullptr, doc, idAttr->children->content, idAttr);

    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(key);
    xmlSecKeyPtr secKey = xmlSecKeyCreate();
    xmlSecKeySetValue(secKey, data);
    ctx->signKey = secKey;
    // Limits references to the document itself, so none can make xmlsec open a file or a network
    // address.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    SignatureVerdict verdict;
    // Filled in before the verification, so a verdict of failure from xmlsec also carries the
    // signer.
    verdict.signerCnpj = certificateCnpj(cert.get());
    // A negative return means the signature could not be processed; whether it matched is told
    // only by the context's status.
    if (xmlSecDSigCtxVerify(ctx, signature) < 0) {
        verdict.result = Result::WrongForm;
        verdict.problem = "assinatura fora do padrão";
    } else if (ctx->status != xmlSecDSigStatusSucceeded) {
        verdict.result = Result::WrongValue;
        verdict.problem = "assinatura difere do calculado";
    } else {
        verdict.result = Result::Valid;
    }
    xmlSecDSigCtxDestroy(ctx);
    return verdict;
}

}  // namespace standin
