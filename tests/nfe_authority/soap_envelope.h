// The SOAP 1.2 envelope of the NF-e 4.00 web services: a request carries its
// message in Body/nfeDadosMsg, whose namespace names the service
// (http://www.portalfiscal.inf.br/nfe/wsdl/SERVICE); the answer carries it in
// Body/nfeResultMsg of the same namespace.
#pragma once

#include "tests/nfe_authority/xml_support.h"

#include <string>
#include <string_view>

namespace standin {

inline constexpr std::string_view kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kWsdlPrefix = "http://www.portalfiscal.inf.br/nfe/wsdl/";

struct SoapRequest {
    std::string service;  // empty when the envelope is not one
    XmlDocument message;  // nfeDadosMsg's element, as a document of its own
    std::string problem;  // why the envelope was refused
};

SoapRequest unwrapRequest(std::string_view body);
std::string wrapAnswer(const std::string& service, const std::string& retXml);
// A SOAP 1.2 Fault with the code Sender and the reason in Portuguese.
std::string soapFault(const std::string& reason);

}  // namespace standin
