// The enveloped signature of a signed NF-e message part (NFe over infNFe,
// evento over infEvento, inutNFe over infInut): one Signature, the last child
// of the signed element, one reference to the Id of the signed part, and a
// value that the certificate in KeyInfo verifies. The key is taken from that
// certificate; who it belongs to is the rules' care.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace standin {

struct SignatureVerdict {
    enum class Result { Valid, WrongForm, WrongValue } result = Result::WrongForm;
    std::string problem;  // why not valid
    std::string signerCnpj;  // of the certificate in KeyInfo, when it names one
};

// `signedElement` holds `part` (the element with the Id) and the Signature
// after it.
SignatureVerdict checkSignature(xmlDoc* doc, xmlNode* signedElement, xmlNode* part);

// xmlsec and its OpenSSL engine, started once per process (every user in the
// process calls it).
void initXmlSec();

}  // namespace standin
