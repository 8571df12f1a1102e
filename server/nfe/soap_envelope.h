// SOAP 1.2 envelopes of the NF-e 4.00 web services: the message inside nfeDadosMsg on the
// way out, the message inside nfeResultMsg on the way back.
#pragma once

#include "server/nfe/authorizers.h"
#include "server/nfe/xml_document.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace server::nfe {

// An answer that is no SOAP answer of the service called (a fault, another body, not XML).
class AnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "application/soap+xml; charset=utf-8; action=\"...NFeAutorizacao4/nfeAutorizacaoLote\"".
std::string soapContentType(WebService service);

// The envelope around the XML document `message`, whose root element goes in as its bytes
// (nothing it holds, a signature included, changes).
std::string soapRequest(WebService service, std::string_view message);

// The message the answer carries, as a document of its own. Throws AnswerError
// (Portuguese) when there is none.
XmlDocument soapAnswer(WebService service, std::string_view envelope);

}  // namespace server::nfe
