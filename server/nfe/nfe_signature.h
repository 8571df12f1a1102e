// The NF-e's enveloped XML signature: over the `infNFe` element, referenced by its Id,
// canonical XML 1.0 (transforms enveloped-signature and C14N), RSA-SHA1 with a SHA-1
// digest, and the signer's certificate in KeyInfo/X509Data, as layout 4.00 requires.
// The Signature element is appended as the last child of `NFe`.
#pragma once

#include "server/nfe/certificate.h"

#include <libxml/tree.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace server::nfe {

// A document that cannot be signed, or a failure of the signing library (Portuguese).
class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Signs the document in place: its root must be `NFe` with one `infNFe` carrying an Id
// and no Signature yet.
void signInfNFe(xmlDoc* nfe, const Certificate& certificate);

// The same on a serialized document; returns the signed document (UTF-8, with its XML
// declaration).
std::string signInfNFe(std::string_view nfeXml, const Certificate& certificate);

// The same signature over `part`, the one child of the document's root `root` with an Id
// (an event: evento/infEvento; a voiding: inutNFe/infInut), appended to the root; returns
// the signed document.
std::string signEnveloped(std::string_view xml, std::string_view root, std::string_view part,
                          const Certificate& certificate);

struct SignatureCheck {
    bool valid = false;
    std::string problem;  // why it is not valid (Portuguese); empty when valid
};

// Checks that the document carries exactly the signature signInfNFe makes, over its own
// infNFe (the NFe's, or that of the NFe inside an nfeProc), by `certificate`'s key, with
// that certificate in KeyInfo, and that nothing it covers changed. Never throws for a bad document: that is an invalid signature.
SignatureCheck verifyNFeSignature(std::string_view signedXml, const Certificate& certificate);

// The certificate (DER in base64) the document's one signature carries. Raises SignatureError
// saying why there is none: not an XML or not an NF-e, not signed, signed more than once, a
// signature of another shape.
std::string signingCertificateBase64(std::string_view signedXml);

}  // namespace server::nfe
